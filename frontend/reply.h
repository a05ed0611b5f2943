// The reply as one command works on it: opened once, when the command begins, and judged
// through that descriptor: what it is and how it is laid out. The steps that copy its body or
// join its header block to PGP's result take it from here instead of opening the reply again.
#pragma once

#include <optional>
#include <string>

#include "frontend/reply_layout.h"
#include "frontend/session.h"
#include "platform/descriptor.h"

class Reply {
 public:
  // Opens the session's reply for a command and reads its layout, the screen cleared for the
  // command. A reply that is not a regular file, or cannot be read, is refused or told, and
  // there is no Reply; one that is not there is a Reply without a descriptor (PGP says so).
  static std::optional<Reply> open(Session& session);

  const std::string& path() const { return path_; }
  const ReplyLayout& layout() const { return layout_; }
  // Open on the reply as the command found it; -1 when there was none.
  int descriptor() const { return descriptor_.get(); }

 private:
  std::string path_;
  files::Descriptor descriptor_;
  ReplyLayout layout_;
};
