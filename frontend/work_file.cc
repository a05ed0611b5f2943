/*
 * Puts the reply's body into a work file for PGP and removes that file again. copy_body() takes
 * the descriptor and header length from Reply, has WorkFile::create() make the file, and returns a
 * CopyFailure that report_copy_failure() turns into words for the user.
 */
#include "frontend/work_file.h"

#include <unistd.h>

#include "frontend/message_file.h"
#include "platform/file_io.h"
#include "platform/wipe.h"

Status WorkFile::create(files::Descriptor* created) {
  // One left from a run that was killed holds the message's text too.
  if (Status removed = files::wipe_and_remove(name_); !removed.ok()) return removed;
  return files::create_new(name_, 0600, created);
}

// The destructor calls this too, so it can run again after an explicit call, or for a name that
// was never created.
void WorkFile::remove() {
  if (Status removed = files::wipe_and_remove(name_); !removed.ok())
    report_file_error(session_, std::string("Cannot remove ") + name_, removed);
}

CopyFailure copy_body(const Reply& reply, WorkFile& copy) {
  using Step = CopyFailure::Step;
  const int in = reply.descriptor();
  if (in < 0) return {Step::ReadMessage, Status(ENOENT)};
  // Earlier reads moved the descriptor's offset, so each copy sets it anew: after a block of 120
  // bytes, copying starts at offset 120.
  if (::lseek(in, static_cast<off_t>(reply.layout().header_length), SEEK_SET) < 0)
    return {Step::ReadMessage, Status::from_errno()};
  files::Descriptor out;
  if (Status created = copy.create(&out); !created.ok()) return {Step::WriteWorkFile, created};
  if (Status copied = files::copy_all(in, out.get()); !copied.ok())
    return {Step::WriteWorkFile, copied};
  // The step is filled in on success too, as ok() looks at the status alone. Closing here lets a
  // late write error reach the caller.
  return {Step::WriteWorkFile, out.close()};
}

void report_copy_failure(Session& session, const char* work, const CopyFailure& failure) {
  const int error = failure.status.error();
  if (failure.step == CopyFailure::Step::ReadMessage)
    report_file_error(session, "PGP was not started: cannot read " + session.message,
                      failure.status);
  else if (error == EACCES || error == EROFS || error == EPERM)
    report_file_error(session,
                      std::string("PGP was not started: cannot write ") + work +
                          " in the current folder " + files::current_folder(),
                      failure.status);
  else
    report_file_error(session, "Cannot copy " + session.message + " into " + work, failure.status);
}
