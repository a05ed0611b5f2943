#include "frontend/message_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frontend/launch.h"
#include "frontend/pause.h"
#include "frontend/work_files.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/replace.h"
#include "platform/temporary_files.h"
#include "platform/terminal.h"
#include "platform/wipe.h"

void report_file_error(const std::string& what, const Status& status) {
  terminal::print_error(what + ": " + status.reason() + "\n");
  hold_for_reading();
}

bool may_work_on(const Session& session, std::initializer_list<const char*> work_files,
                 files::Descriptor* folder_lock) {
  std::string refusal;
  if (files::exists_but_not_regular(session.message)) refusal = " is not a regular file";
  for (const char* work_file : work_files)
    if (refusal.empty() && files::same_file(session.message, work_file))
      refusal = std::string(" is the work file ") + work_file + ", which this command removes";
  if (refusal.empty() && folder_lock != nullptr) {
    // A folder that cannot be opened to be locked (search permission only) still takes work
    // files: the lock only keeps another MARSEAL out, and none can be told there.
    if (files::lock_folder(".", folder_lock).error() == EWOULDBLOCK)
      refusal = " was not touched: another MARSEAL is using the work files in this folder";
  }
  if (refusal.empty()) return true;
  terminal::clear();
  terminal::print_error(session.message + refusal + "; nothing was done.\n");
  hold_for_reading();
  return false;
}

void judge_header(Session& session) {
  // A read that fails leaves the block unjudged: the first command that reads the reply judges it.
  ReplyLayout layout;
  (void)read_layout(session.message, session.header, &layout);
}

void clear_leftovers(const Session& session) {
  // The reply itself may bear one of these names: it is the mail reader's, never a leftover. A
  // work file of another user's, in a folder we share, is that user's.
  files::Descriptor lock;
  if (files::lock_folder(".", &lock).ok())
    for (const char* work_file : ALL_WORK_FILES)
      if (!files::same_file(session.message, work_file)) (void)files::wipe_and_remove(work_file);
  leftovers::clear_abandoned();
}

MessageCopy::MessageCopy(const std::string& message) : message_(message) {
  made_ = files::make_backup(message, TEMPORARY_PREFIX, &copy_);
  unsettled_ = made_.ok();
}

MessageCopy::MessageCopy(const std::string& message, WhileReading) : message_(message) {
  files::Descriptor in;
  made_ = files::open_regular(message, O_RDONLY, &in);
  if (made_.ok()) made_ = copy_.create_beside(message, TEMPORARY_PREFIX);
  if (!made_.ok()) return;
  if (files::clone_whole(in.get(), copy_.descriptor().get()).ok()) {
    made_ = copy_.flush();
    unsettled_ = made_.ok();
  } else {
    filling_ = true;
  }
}

void MessageCopy::filled(const Status& written) {
  if (!filling_) return;
  filling_ = false;
  made_ = written.ok() ? copy_.flush() : written;
  unsettled_ = made_.ok();
}

MessageCopy::~MessageCopy() {
  put_back();
}

void MessageCopy::put_back() {
  if (!unsettled_) return;
  unsettled_ = false;
  Status old_bytes;
  if (Status back = copy_.put_in_place_of(message_, &old_bytes); !back.ok()) {
    // Named for what it is, so that the user can take it back by hand; no clean-up takes it.
    std::string saved;
    if (copy_.keep_as(message_ + ".saved", &saved).ok())
      report_file_error("Cannot put " + message_ + " back as it was; its copy is " + saved, back);
    else
      report_file_error("Cannot put " + message_ + " back as it was", back);
  } else if (!old_bytes.ok()) {
    report_file_error(message_ +
                          " is back as it was, but what PGP left there could not be "
                          "overwritten",
                      old_bytes);
  }
}

void MessageCopy::drop() {
  if (!unsettled_) return;
  unsettled_ = false;
  if (Status removed = copy_.discard(); !removed.ok())
    report_file_error("Cannot overwrite the copy of " + message_, removed);
}

std::optional<process::Launch> run_on_message(const Session& session,
                                              const std::vector<std::string>& arguments) {
  MessageCopy copy(session.message);
  return run_on_message(session, arguments, copy);
}

std::optional<process::Launch> run_on_message(const Session& session,
                                              const std::vector<std::string>& arguments,
                                              MessageCopy& copy) {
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

CopyFailure copy_body(const Reply& reply, WorkFile& copy) {
  using Step = CopyFailure::Step;
  const int in = reply.descriptor();
  if (in < 0) return {Step::ReadMessage, Status(ENOENT)};
  if (::lseek(in, static_cast<off_t>(reply.layout().header_length), SEEK_SET) < 0)
    return {Step::ReadMessage, Status::from_errno()};
  files::Descriptor out;
  if (Status created = copy.create(&out); !created.ok()) return {Step::WriteWorkFile, created};
  if (Status copied = files::copy_all(in, out.get()); !copied.ok())
    return {Step::WriteWorkFile, copied};
  return {Step::WriteWorkFile, out.close()};
}

Status has_other_line_ends(const std::string& path, LineEndStyle style, bool* found) {
  files::Descriptor in;
  if (Status opened = files::open_regular(path, O_RDONLY, &in); !opened.ok()) return opened;
  LineEndCheck check(style);
  const Status read = files::for_each_chunk(in.get(), [&](std::string_view chunk) {
    check.feed(chunk);
    return !check.other_found();
  });
  *found = check.other_found();
  return read;
}

void report_copy_failure(const Session& session, const char* work, const CopyFailure& failure) {
  const int error = failure.status.error();
  if (failure.step == CopyFailure::Step::ReadMessage)
    report_file_error("PGP was not started: cannot read " + session.message, failure.status);
  else if (error == EACCES || error == EROFS || error == EPERM)
    report_file_error(std::string("PGP was not started: cannot write ") + work +
                          " in the current folder " + files::current_folder(),
                      failure.status);
  else
    report_file_error("Cannot copy " + session.message + " into " + work, failure.status);
}

namespace {

// Copies what `from` holds, from where it stands, into `to` with its line ends made `style`.
Status copy_converted(int from, int to, LineEndStyle style) {
  LineEndConverter converter(style);
  std::string converted;
  Status written;
  const Status read = files::for_each_chunk(from, [&](std::string_view chunk) {
    converted.clear();
    converter.feed(chunk, converted);
    written = files::write_all(to, converted);
    return written.ok();
  });
  if (!read.ok()) return read;
  if (!written.ok()) return written;
  converted.clear();
  converter.finish(converted);
  return files::write_all(to, converted);
}

}  // namespace

namespace {

// Puts the first `header_length` bytes of the message open at `original`, then the file `body`
// (its line ends made `line_ends` when given), in the place of `message`, in one step; `body`
// stays. How the old message's bytes were overwritten is told in `old_bytes`.
Status replace_body(const std::string& message, int original, std::size_t header_length,
                    const std::string& body, std::optional<LineEndStyle> line_ends,
                    Status* old_bytes) {
  files::Descriptor result;
  if (header_length > 0 && ::lseek(original, 0, SEEK_SET) != 0) return Status::from_errno();
  if (Status opened = files::open_regular(body, O_RDONLY, &result); !opened.ok()) return opened;
  files::TemporaryFile joined;
  Status status = joined.create_beside(message, TEMPORARY_PREFIX);
  if (status.ok() && header_length > 0)
    status = files::copy_part(original, joined.descriptor().get(), header_length);
  if (status.ok())
    status = line_ends ? copy_converted(result.get(), joined.descriptor().get(), *line_ends)
                       : files::copy_all(result.get(), joined.descriptor().get());
  if (status.ok()) status = joined.flush();
  if (status.ok()) status = joined.put_in_place_of(message, old_bytes);
  return status;
}

// install_result() with the message's header block read from `original`.
void install_from(const std::string& message, int original, std::size_t header_length,
                  const std::string& result, std::optional<LineEndStyle> line_ends) {
  Status old_bytes;
  const Status replaced =
      header_length == 0 && !line_ends
          ? files::replace_with(result, message, TEMPORARY_PREFIX, &old_bytes)
          : replace_body(message, original, header_length, result, line_ends, &old_bytes);
  if (!replaced.ok())
    report_file_error(message + " kept as it was; cannot put " + result + " in its place",
                      replaced);
  else if (!old_bytes.ok())
    report_file_error(message + " was replaced, but its old text could not be overwritten",
                      old_bytes);
}

}  // namespace

void install_result(const std::string& message, std::size_t header_length,
                    const std::string& result, std::optional<LineEndStyle> line_ends) {
  files::Descriptor original;
  if (header_length > 0)
    if (Status opened = files::open_regular(message, O_RDONLY, &original); !opened.ok()) {
      report_file_error(message + " kept as it was; cannot put " + result + " in its place",
                        opened);
      return;
    }
  install_from(message, original.get(), header_length, result, line_ends);
}

void install_result(const Reply& reply, const std::string& result) {
  install_from(reply.path(), reply.descriptor(), reply.layout().header_length, result, {});
}

void take_result(const std::string& result, const Reply& reply, const process::Launch& launch,
                 const char* missing) {
  // PGP's output may be cut short: the message stays as it is.
  if (launch.killed()) return;
  struct stat status;
  bool there = false;
  if (Status looked = files::look_at(result, &there, &status); !looked.ok()) {
    report_file_error(reply.path() + " kept as it was; cannot look at " + result, looked);
    return;
  }
  if (!there) {
    // PGP wrote nothing (wrong pass phrase, aborted, failed: it has said why), or it says it
    // succeeded and still left nothing, which it has not said.
    if (launch.succeeded()) {
      terminal::print_error(std::string(missing) + "; the reply was not changed.\n");
      hold_for_reading();
    }
    return;
  }
  // A link or a directory of that name was not PGP's doing and is not followed.
  if (S_ISREG(status.st_mode)) install_result(reply, result);
}
