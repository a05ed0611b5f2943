// The quote filter over files: the message into the work file that PGP reads.
#pragma once

#include <cstddef>

#include "platform/status.h"

// Why a copy of the message into a work file, stripped of its quotes or as it stands, did not
// finish: the step, for the words that tell it, and the system's error.
struct CopyFailure {
  enum class Step { None, ReadMessage, WriteWorkFile };
  Step step = Step::None;
  Status status;
  bool ok() const { return status.ok(); }
};

// Runs the quote filter from one open file to another, a chunk at a time. With a `copy` (not
// -1), every byte of `in` also goes there unchanged, what follows a Ctrl-Z too; how that went is
// told in `copied`, apart from the filter's own outcome.
CopyFailure filter_quotes(int in, int out, int copy = -1, Status* copied = nullptr);

// Copies the message open at `in`, from `from` bytes on, into the open work file `out` with the
// quote prefixes stripped, for PGP to read; the message itself is not changed. With a `copy`, as
// filter_quotes() says.
CopyFailure strip_quotes(int in, std::size_t from, int out, int copy = -1,
                         Status* copied = nullptr);
