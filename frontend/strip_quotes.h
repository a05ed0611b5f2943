// The quote filter over files: the message into the work file that PGP reads.
#pragma once

#include <string>

#include "platform/status.h"

// Runs the quote filter from one open file to another, a chunk at a time. With a `copy` (not
// -1), every byte of `in` also goes there unchanged, what follows a Ctrl-Z too; how that went is
// told in `copied`, apart from the filter's own status.
Status filter_quotes(int in, int out, int copy = -1, Status* copied = nullptr);

// Why strip_quotes() did not finish.
struct StripFailure {
  enum class Step { None, ReadMessage, WriteWorkFile };
  Step step = Step::None;
  Status status;
};

// Copies the message, from `from` bytes on, into the open work file `out` with the quote prefixes
// stripped, for PGP to read; the message itself is not changed. With a `copy`, as
// filter_quotes() says.
StripFailure strip_quotes(const std::string& message, std::size_t from, int out, int copy = -1,
                          Status* copied = nullptr);
