// The copy of the reply kept beside it while PGP rewrites the reply in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/reply.h"
#include "frontend/session.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/temporary_files.h"

// A copy of the message kept beside it while PGP rewrites the message in place: a PGP killed part
// way may leave the message cut short. Only the user can read it, and it is overwritten before
// it is removed. put_back() or drop() settle it; a copy left unsettled (the program is ending
// while PGP runs) goes back at the end of the scope.
class MessageCopy {
 public:
  // A copy of the session's message; a failure to settle it is told to the session.
  explicit MessageCopy(Session& session);
  // A copy of the reply made while it is read for another task: unless the filesystem can clone
  // it at once, the reader writes every byte it reads to fill(), then tells filled() how that
  // went.
  MessageCopy(Session& session, const Reply& reply);
  ~MessageCopy();
  MessageCopy(const MessageCopy&) = delete;
  MessageCopy& operator=(const MessageCopy&) = delete;

  // Where the message's bytes go as they are read; -1: nowhere, the copy needs none of them.
  int fill() { return filling_ ? copy_.descriptor().get() : -1; }
  void filled(const Status& written);

  // Whether the copy could be made; a message that is not there has nothing to keep.
  const Status& made() const { return made_; }
  void put_back();
  void drop();

 private:
  Session& session_;
  std::string message_;
  files::TemporaryFile copy_;
  bool unsettled_ = false;
  bool filling_ = false;
  Status made_;
};

// Runs PGP with `arguments` on the message, which PGP rewrites in place, keeping a copy of the
// message meanwhile (see MessageCopy). Without a copy PGP is not started, and nothing is
// returned: what kept the copy from being made is told.
std::optional<process::Launch> run_on_message(Session& session,
                                              const std::vector<std::string>& arguments);
// The same with a copy made already.
std::optional<process::Launch> run_on_message(Session& session,
                                              const std::vector<std::string>& arguments,
                                              MessageCopy& copy);
