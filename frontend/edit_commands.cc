// Keys M, C, Q and 2: the editor, the spell checker, the end with a tear line, and pausing.

#include <cerrno>

#include "frontend/commands.h"
#include "frontend/launch.h"
#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "platform/file_io.h"
#include "platform/terminal.h"

namespace {

// The editor or the spell checker on the message, the screen as the program left it.
After run_on_message_with(Session& session, const char* role, const std::string& program) {
  if (may_work_on(session))
    report(session, run_program(program, {process::path_argument(session.message)}), role, program);
  return After::Menu;
}

}  // namespace

After edit_message(Session& session) {
  return run_on_message_with(session, EDITOR_ROLE, session.editor);
}

After check_spelling(Session& session) {
  if (session.speller == "NOS") return After::Unchanged;  // no spell checker: nothing at all
  return run_on_message_with(session, SPELLER_ROLE, session.speller);
}

After save_and_exit(Session& session) {
  if (!may_work_on(session)) {
    return After::Menu;
  }
  // Three line ends and the tear line, in the line ends the message file already uses: CR LF
  // for a DOS-style reply, LF alone for a Unix reader's.
  ReplyLayout layout;
  Status appended = read_layout(session.message, session.header, &layout);
  if (appended.ok())
    appended = files::append_existing(session.message, layout.line_ends == LineEndStyle::Lf
                                                           ? "\n\n\n~~~ MARSEAL\n"
                                                           : "\r\n\r\n\r\n~~~ MARSEAL\r\n");
  // A message that is not there is left alone without a word. One that could not be read or
  // take the tear line (it has its old length back) is told before the mail reader takes over.
  if (!appended.ok() && appended.error() != ENOENT) {
    report_file_error(session, session.message + " saved without the tear line", appended);
    pause_if_wanted(session);
  }
  return After::End;
}

After toggle_pausing(Session& session) {
  session.pausing = !session.pausing;
  return After::Menu;
}
