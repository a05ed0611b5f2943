// The work files that hold the reply's text for PGP, and the copy of its body into one.
#pragma once

#include <string>

#include "frontend/reply.h"
#include "frontend/session.h"
#include "frontend/strip_quotes.h"
#include "platform/descriptor.h"
#include "platform/status.h"

// A work file that holds the message's text, in the current directory or in a folder of ours:
// only the user can read it, and it is overwritten and removed at the end of the scope whatever
// happens.
class WorkFile {
 public:
  // A failure to remove it is told to `session`.
  WorkFile(Session& session, std::string name) : session_(session), name_(std::move(name)) {}
  ~WorkFile() { remove(); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // A fresh one, which only the user can read: one left from an earlier run goes first.
  Status create(files::Descriptor* created);
  // Removes it now (a failure is told); also the name of an output not written yet.
  void remove();
  const char* name() const { return name_.c_str(); }

 private:
  Session& session_;
  std::string name_;
};

// Copies the reply's body (all after its header block) into the fresh work file `copy`, from the
// reply as the command found it.
CopyFailure copy_body(const Reply& reply, WorkFile& copy);

// Tells why the message could not be copied into the work file `work`: PGP is not started.
void report_copy_failure(Session& session, const char* work, const CopyFailure& failure);
