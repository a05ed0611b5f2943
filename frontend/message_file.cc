#include "frontend/message_file.h"

#include "frontend/pause.h"
#include "frontend/work_files.h"
#include "platform/file_io.h"
#include "platform/leftovers.h"
#include "platform/terminal.h"
#include "platform/wipe.h"

void report_file_error(Session& session, const std::string& what, const Status& status) {
  terminal::print_error(what + ": " + status.reason() + "\n");
  hold_for_reading(session);
}

bool may_work_on(Session& session, std::initializer_list<const char*> work_files,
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
  hold_for_reading(session);
  return false;
}

void judge_header(Session& session) {
  // A read that fails leaves the block unjudged: the first command that reads the reply judges it.
  ReplyLayout layout;
  (void)read_layout(session.message, session.header, &layout);
}

void clear_leftovers(Session& session) {
  // The reply itself may bear one of these names: it is the mail reader's, never a leftover. A
  // work file of another user's, in a folder we share, is that user's.
  files::Descriptor lock;
  if (files::lock_folder(".", &lock).ok())
    for (const char* work_file : ALL_WORK_FILES)
      if (!files::same_file(session.message, work_file)) (void)files::wipe_and_remove(work_file);
  leftovers::clear_abandoned();
}
