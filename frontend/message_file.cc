#include "frontend/message_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "frontend/launch.h"
#include "frontend/pause.h"
#include "platform/terminal.h"

void report_file_error(const std::string& what, const Status& status) {
  terminal::print_error(what + ": " + status.reason() + "\n");
  hold_for_reading();
}

bool file_is_there(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool may_work_on(const Session& session, std::initializer_list<const char*> work_files) {
  std::string refusal;
  if (files::exists_but_not_regular(session.message)) refusal = " is not a regular file";
  for (const char* work_file : work_files)
    if (refusal.empty() && files::same_file(session.message, work_file))
      refusal = std::string(" is the work file ") + work_file + ", which this command removes";
  if (refusal.empty()) return true;
  terminal::clear();
  terminal::print_error(session.message + refusal + "; nothing was done.\n");
  hold_for_reading();
  return false;
}

MessageCopy::MessageCopy(const std::string& message) : message_(message) {
  made_ = files::make_backup(message, &copy_);
}

MessageCopy::~MessageCopy() {
  put_back();
}

void MessageCopy::put_back() {
  if (copy_.empty()) return;
  if (Status back = files::replace_with(copy_, message_); !back.ok()) {
    report_file_error("Cannot put " + message_ + " back as it was; its copy is " + copy_, back);
  }
  copy_.clear();
}

void MessageCopy::drop() {
  if (copy_.empty()) return;
  if (Status removed = files::wipe_and_remove(copy_); !removed.ok())
    report_file_error("Cannot remove the copy " + copy_, removed);
  copy_.clear();
}

std::optional<process::Launch> run_on_message(const Session& session,
                                              const std::vector<std::string>& arguments) {
  MessageCopy copy(session.message);
  // A message that is not there has nothing to lose: PGP says that it is missing.
  if (!copy.made().ok() && copy.made().error() != ENOENT) {
    report_file_error("PGP was not started: cannot keep a copy of " + session.message, copy.made());
    return std::nullopt;
  }
  const process::Launch launch = run_program(session.pgp, arguments);
  if (launch.killed())
    copy.put_back();
  else
    copy.drop();
  return launch;
}

Status WorkFile::create(files::Descriptor* created) {
  // One left from a run that was killed holds the message's text too.
  if (Status removed = files::wipe_and_remove(name_); !removed.ok()) return removed;
  return files::create_new(name_, 0600, created);
}

void WorkFile::remove() {
  if (Status removed = files::wipe_and_remove(name_); !removed.ok())
    report_file_error(std::string("Cannot remove ") + name_, removed);
}

void take_result(const std::string& result, const std::string& message,
                 const process::Launch& launch) {
  // PGP wrote nothing (wrong pass phrase, aborted, failed), or its output may be cut short: the
  // message stays as it is. A link or a directory of that name was not PGP's doing and is not
  // followed.
  if (launch.killed() || !files::is_regular(result)) return;
  if (Status replaced = files::replace_with(result, message); !replaced.ok())
    report_file_error(message + " kept as it was; cannot put " + result + " in its place",
                      replaced);
}
