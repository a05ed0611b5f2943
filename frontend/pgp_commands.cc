// Keys E, S, 1 and K: the message goes to PGP as it stands.

#include <fcntl.h>

#include "frontend/commands.h"
#include "frontend/launch.h"
#include "frontend/menu.h"
#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "frontend/work_files.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// Puts the message's text into the fresh work file `copy`.
Status copy_for_signing(const std::string& message, WorkFile& copy) {
  files::Descriptor in;
  if (Status opened = files::open_regular(message, O_RDONLY, &in); !opened.ok()) return opened;
  files::Descriptor out;
  if (Status created = copy.create(&out); !created.ok()) return created;
  if (Status copied = files::copy_all(in.get(), out.get()); !copied.ok()) return copied;
  return out.close();
}

}  // namespace

After encrypt(Session& session, bool sign) {
  if (may_work_on(session)) {
    terminal::clear();
    const std::string message = process::path_argument(session.message);
    if (const auto launch =
            run_on_message(session, {sign ? "-sea" : "-ea", "+force", message, "-o", message}))
      report(*launch);
  }
  show_menu(session);
  return After::Menu;
}

After clear_sign(Session& session) {
  if (may_work_on(session, {SIGN_INPUT, SIGN_OUTPUT})) {
    terminal::clear();
    // The message stays where it is; PGP signs a copy. Leftovers of an earlier run go first, so
    // that neither an old text is signed nor an old signature taken for this one.
    WorkFile input(SIGN_INPUT), output(SIGN_OUTPUT);
    if (Status cleared = files::wipe_and_remove(SIGN_OUTPUT); !cleared.ok()) {
      report_file_error(std::string("Cannot use ") + SIGN_OUTPUT, cleared);
    } else if (Status copied = copy_for_signing(session.message, input); !copied.ok()) {
      report_file_error("Cannot copy " + session.message + " into " + SIGN_INPUT, copied);
    } else {
      std::vector<std::string> arguments = option_words("-sta +clearsig=on");
      arguments.push_back(SIGN_INPUT);
      const process::Launch launch = run_program(session.pgp, arguments);
      input.remove();
      take_result(SIGN_OUTPUT, session.message, launch);
      report(launch);
    }
  }
  show_menu(session);
  return After::Menu;
}

After wipe_and_exit(Session& session) {
  if (may_work_on(session)) {
    terminal::clear();
    report(run_program(session.pgp, {"-w", process::path_argument(session.message)}));
    if (!file_is_there(session.message)) return After::End;
    // PGP could not wipe it (read-only, immutable, linked elsewhere...): the mail reader would
    // send it after all, so the user must know.
    terminal::print_error(session.message + " was not wiped.\n");
    hold_for_reading();
  }
  show_menu(session);
  return After::Menu;
}
