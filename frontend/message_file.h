// What guards the message file while a command works on it: the copy kept while PGP rewrites it
// in place, the work files that hold its text, and the taking of PGP's result.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/line_ends.h"
#include "frontend/reply.h"
#include "frontend/reply_layout.h"
#include "frontend/session.h"
#include "frontend/strip_quotes.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "platform/status.h"
#include "platform/temporary_files.h"

// Tells on standard error that a file step failed: "WHAT: reason"; the words are held on the
// screen for reading.
void report_file_error(const std::string& what, const Status& status);

// Whether a command may work on the message: it is a regular file, or not there at all (PGP or
// the editor then say so), and it is none of the command's `work_files`, which the command
// would remove. When it may not, the user is told why and nothing is done.
// With `folder_lock`, the work files are also taken for the command: the current folder is
// locked while `folder_lock` stays open, so that another MARSEAL there cannot take them.
bool may_work_on(const Session& session, std::initializer_list<const char*> work_files = {},
                 files::Descriptor* folder_lock = nullptr);

// Judges the reply's header block for the session, as the mail reader handed it over. A reply
// that cannot be read yet is judged by the first command that reads it.
void judge_header(Session& session);

// Overwrites and removes what a killed run left behind: the work files in the current folder,
// unless another MARSEAL there is using them, and the copies nobody holds beside the message.
void clear_leftovers(const Session& session);

// A copy of the message kept beside it while PGP rewrites the message in place: a PGP killed part
// way may leave the message cut short. Only the user can read it, and it is overwritten before
// it is removed. put_back() or drop() settle it; a copy left unsettled (the program is ending
// while PGP runs) goes back at the end of the scope.
class MessageCopy {
 public:
  explicit MessageCopy(const std::string& message);
  // A copy made while the message is read for another task: unless the filesystem can clone the
  // message at once, the reader writes every byte it reads to fill(), then tells filled() how
  // that went.
  struct WhileReading {};
  MessageCopy(const std::string& message, WhileReading);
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
  std::string message_;
  files::TemporaryFile copy_;
  bool unsettled_ = false;
  bool filling_ = false;
  Status made_;
};

// Runs PGP with `arguments` on the message, which PGP rewrites in place, keeping a copy of the
// message meanwhile (see MessageCopy). Without a copy PGP is not started, and nothing is
// returned: what kept the copy from being made is told.
std::optional<process::Launch> run_on_message(const Session& session,
                                              const std::vector<std::string>& arguments);
// The same with a copy made already.
std::optional<process::Launch> run_on_message(const Session& session,
                                              const std::vector<std::string>& arguments,
                                              MessageCopy& copy);

// A work file that holds the message's text, in the current directory or in a folder of ours:
// only the user can read it, and it is overwritten and removed at the end of the scope whatever
// happens.
class WorkFile {
 public:
  explicit WorkFile(std::string name) : name_(std::move(name)) {}
  ~WorkFile() { remove(); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // A fresh one, which only the user can read: one left from an earlier run goes first.
  Status create(files::Descriptor* created);
  // Removes it now (a failure is told); also the name of an output not written yet.
  void remove();
  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
};

// Copies the reply's body (all after its header block) into the fresh work file `copy`, from the
// reply as the command found it.
CopyFailure copy_body(const Reply& reply, WorkFile& copy);

// Tells why the message could not be copied into the work file `work`: PGP is not started.
void report_copy_failure(const Session& session, const char* work, const CopyFailure& failure);

// Whether the file `path` has a line end that is not of `style`, in `found`.
Status has_other_line_ends(const std::string& path, LineEndStyle style, bool* found);

// Puts PGP's `result` in the place of the message's body (all of it when `header_length` is 0),
// its line ends made `line_ends` when given; tells what went wrong: that the message was kept,
// or that it was replaced and its old bytes could not be overwritten.
void install_result(const std::string& message, std::size_t header_length,
                    const std::string& result, std::optional<LineEndStyle> line_ends = {});
// The same below the reply's header block, read from the reply as the command found it (PGP
// worked on a copy of its body, and never on the reply).
void install_result(const Reply& reply, const std::string& result);

// Puts PGP's output file `result`, when PGP wrote one in this run, in the place of the message's
// body (all after its header block); otherwise the message keeps its bytes. The output of a PGP
// killed by a signal is never taken: it may be cut short. A PGP that succeeded without a result
// is told as `missing` ("PGP wrote no signed text"). A `result` that was not put in place stays
// where it is, for the caller's work file to remove.
void take_result(const std::string& result, const Reply& reply, const process::Launch& launch,
                 const char* missing);
