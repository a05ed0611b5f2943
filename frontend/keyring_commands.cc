// Keys D, A and P: PGP material quoted in the reply, and the user's key ring.

#include "frontend/commands.h"
#include "frontend/launch.h"
#include "frontend/menu.h"
#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "frontend/strip_quotes.h"
#include "frontend/work_files.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// Fills the work file with the message, quote prefixes stripped, and clears the screen. A work
// file that could not be written whole is not handed to PGP: it would read part of the message,
// or an old one.
bool prepare_work_file(const Session& session, WorkFile& work) {
  files::Descriptor out;
  StripFailure failure{StripFailure::Step::WriteWorkFile, work.create(&out)};
  if (failure.status.ok()) failure = strip_quotes(session.message, out.get());
  if (failure.status.ok()) failure = {StripFailure::Step::WriteWorkFile, out.close()};
  terminal::clear();
  if (failure.step == StripFailure::Step::ReadMessage)
    report_file_error("PGP was not started: cannot read " + session.message, failure.status);
  else if (!failure.status.ok())
    report_file_error("Cannot copy " + session.message + " into " + work.name(), failure.status);
  return failure.status.ok();
}

}  // namespace

After decrypt_and_reply(Session& session) {
  if (!may_work_on(session, {WORK_FILE})) {
    show_menu(session);
    return After::Menu;
  }
  const std::string message = process::path_argument(session.message);
  {
    WorkFile work(WORK_FILE);
    if (prepare_work_file(session, work))
      if (const auto launch = run_on_message(session, {"+force", WORK_FILE, message}))
        report(*launch);
  }
  pause_if_wanted(session);
  report(run_program(session.editor, {message}));
  show_menu(session);
  return After::Menu;
}

After add_keys(Session& session) {
  if (may_work_on(session, {WORK_FILE})) {
    WorkFile work(WORK_FILE);
    if (prepare_work_file(session, work))
      report(
          run_program(session.pgp, {"-ka", WORK_FILE, process::path_argument(session.key_ring)}));
  }
  show_menu(session);
  return After::Menu;
}

After post_key(Session& session) {
  if (!may_work_on(session, {KEY_OUTPUT})) {
    show_menu(session);
    return After::Menu;
  }
  terminal::clear();
  // The end of input before a line counts as an empty user ID.
  const std::string user_id =
      terminal::read_line("Please enter your USER ID\nUSER ID:>").value_or("");
  terminal::print("Post Public Key?\n[A] to Abort any other key to Post Public Key");
  const int key = terminal::read_key();
  if (key != 'A' && key != 'a') {
    terminal::clear();
    // Only a key file written in this run may become the message.
    WorkFile output(KEY_OUTPUT);
    if (Status cleared = files::remove_name(KEY_OUTPUT); !cleared.ok()) {
      report_file_error(std::string("Cannot post a key: ") + KEY_OUTPUT, cleared);
    } else {
      // The user ID goes as one argument, blanks and all; empty, it ends the list.
      const process::Launch launch =
          run_program(session.pgp,
                      {"-kxa", user_id, KEY_OUTPUT_NAME, process::path_argument(session.key_ring)});
      report(launch);
      take_result(KEY_OUTPUT, session.message, launch);
    }
  }
  show_menu(session);
  return After::Menu;
}
