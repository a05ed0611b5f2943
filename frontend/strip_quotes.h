// The quote filter over files: the message into the work file that PGP reads.
#pragma once

#include <string>

#include "platform/status.h"

// Runs the quote filter from one open file to another, a chunk at a time.
Status filter_quotes(int in, int out);

// Why strip_quotes() did not finish.
struct StripFailure {
  enum class Step { None, ReadMessage, WriteWorkFile };
  Step step = Step::None;
  Status status;
};

// Copies the message, from `from` bytes on, into the open work file `out` with the quote prefixes
// stripped, for PGP to read; the message itself is not changed.
StripFailure strip_quotes(const std::string& message, std::size_t from, int out);
