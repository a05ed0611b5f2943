/*
 * Keeps the reply recoverable while PGP rewrites it. A MessageCopy is complete at once through a
 * backup or a clone, or later when a reader has written to fill() and called filled(). Only a
 * complete copy counts as unsettled, and the first put_back() or drop() settles it.
 * run_on_message() starts PGP once the copy is there, and how PGP ended decides which of the two
 * is called.
 */
#include "frontend/message_copy.h"

#include <cerrno>

#include "frontend/launch.h"
#include "frontend/message_file.h"
#include "frontend/work_files.h"
#include "platform/file_io.h"
#include "platform/replace.h"

MessageCopy::MessageCopy(Session& session) : session_(session), message_(session.message) {
  made_ = files::make_backup(message_, TEMPORARY_PREFIX, &copy_);
  unsettled_ = made_.ok();
}

MessageCopy::MessageCopy(Session& session, const Reply& reply)
    : session_(session), message_(reply.path()) {
  // A reply without an open descriptor gives ENOENT, the one failure that run_on_message() lets
  // pass.
  made_ =
      reply.descriptor() >= 0 ? copy_.create_beside(message_, TEMPORARY_PREFIX) : Status(ENOENT);
  if (!made_.ok()) return;
  if (files::clone_whole(reply.descriptor(), copy_.descriptor().get()).ok()) {
    made_ = copy_.flush();
    unsettled_ = made_.ok();
  } else {
    // The copy is still empty: unsettled_ stays false until filled(), so that a half-written copy
    // never replaces the message.
    filling_ = true;
  }
}

void MessageCopy::filled(const Status& written) {
  if (!filling_) return;
  filling_ = false;
  // A failed read or write becomes the copy's own failure, and PGP is then not started.
  made_ = written.ok() ? copy_.flush() : written;
  unsettled_ = made_.ok();
}

MessageCopy::~MessageCopy() {
  put_back();
}

void MessageCopy::put_back() {
  if (!unsettled_) return;
  // Cleared before the work, so that the destructor does not try a second time.
  unsettled_ = false;
  Status old_bytes;
  if (Status back = copy_.put_in_place_of(message_, &old_bytes); !back.ok()) {
    // Named for what it is, so that the user can take it back by hand; no clean-up takes it.
    std::string saved;
    if (copy_.keep_as(message_ + ".saved", &saved).ok())
      report_file_error(session_,
                        "Cannot put " + message_ + " back as it was; its copy is " + saved, back);
    else
      report_file_error(session_, "Cannot put " + message_ + " back as it was", back);
  } else if (!old_bytes.ok()) {
    report_file_error(session_,
                      message_ +
                          " is back as it was, but what PGP left there could not be "
                          "overwritten",
                      old_bytes);
  }
}

void MessageCopy::drop() {
  if (!unsettled_) return;
  unsettled_ = false;
  if (Status removed = copy_.discard(); !removed.ok())
    report_file_error(session_, "Cannot overwrite the copy of " + message_, removed);
}

std::optional<process::Launch> run_on_message(Session& session,
                                              const std::vector<std::string>& arguments) {
  MessageCopy copy(session);
  return run_on_message(session, arguments, copy);
}

std::optional<process::Launch> run_on_message(Session& session,
                                              const std::vector<std::string>& arguments,
                                              MessageCopy& copy) {
  // A message that is not there has nothing to lose: PGP says that it is missing.
  if (!copy.made().ok() && copy.made().error() != ENOENT) {
    report_file_error(session, "PGP was not started: cannot keep a copy of " + session.message,
                      copy.made());
    return std::nullopt;
  }
  const process::Launch launch = run_program(session.pgp, arguments);
  // Only a signal brings the old text back; a PGP that ended by itself, even with an error status,
  // leaves the message as it made it. With no copy made, both calls do nothing.
  if (launch.killed())
    copy.put_back();
  else
    copy.drop();
  return launch;
}
