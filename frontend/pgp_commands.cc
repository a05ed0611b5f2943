// Keys E, S, 1 and K: the message goes to PGP as it stands; a reply that begins with the mail
// reader's header block keeps it, and PGP gets the body alone.

#include <fcntl.h>

#include "frontend/commands.h"
#include "frontend/launch.h"
#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "frontend/work_files.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

// Reads the reply's layout; a failure is told, and the command does nothing more.
bool read_layout_or_tell(const Session& session, ReplyLayout* layout) {
  const Status read = read_layout(session.message, layout);
  if (!read.ok()) report_file_error("Cannot read " + session.message, read);
  return read.ok();
}

// Keys E and S: PGP encrypts, with `option`, the reply in place; or, below a header block, a
// copy of the body, which then follows the block.
void encrypt_reply(const Session& session, const char* option) {
  files::Descriptor lock;
  if (!may_work_on(session, {BODY_FILE}, &lock)) return;
  terminal::clear();
  ReplyLayout layout;
  if (!read_layout_or_tell(session, &layout)) return;
  if (layout.header_length == 0) {
    const std::string message = process::path_argument(session.message);
    if (const auto launch = run_on_message(session, {option, "+force", message, "-o", message}))
      report(*launch, PGP_ROLE, session.pgp);
    return;
  }
  WorkFile body(BODY_FILE);
  if (const StripFailure copied = copy_body(session.message, layout.header_length, body);
      !copied.status.ok()) {
    report_copy_failure(session, BODY_FILE, copied);
    return;
  }
  const process::Launch launch =
      run_program(session.pgp, {option, "+force", BODY_FILE, "-o", BODY_FILE});
  report(launch, PGP_ROLE, session.pgp);
  // The body file always exists: only a PGP that says it succeeded has encrypted it.
  if (launch.succeeded()) install_result(session.message, layout.header_length, BODY_FILE);
}

}  // namespace

After encrypt(Session& session) {
  encrypt_reply(session, "-ea");
  return After::Menu;
}

After sign_and_encrypt(Session& session) {
  encrypt_reply(session, "-sea");
  return After::Menu;
}

After clear_sign(Session& session) {
  files::Descriptor lock;
  if (may_work_on(session, {SIGN_INPUT, SIGN_OUTPUT}, &lock)) {
    terminal::clear();
    // The message stays where it is; PGP signs a copy of its body. Leftovers of an earlier run
    // go first, so that neither an old text is signed nor an old signature taken for this one.
    ReplyLayout layout;
    WorkFile input(SIGN_INPUT), output(SIGN_OUTPUT);
    if (!read_layout_or_tell(session, &layout)) {
    } else if (Status cleared = files::wipe_and_remove(SIGN_OUTPUT); !cleared.ok()) {
      report_file_error(std::string("Cannot use ") + SIGN_OUTPUT, cleared);
    } else if (const StripFailure copied = copy_body(session.message, layout.header_length, input);
               !copied.status.ok()) {
      report_copy_failure(session, SIGN_INPUT, copied);
    } else {
      // PGP 2.x had "-sta +clearsig=on" as one string, which its command line split in two.
      const process::Launch launch = run_program(session.pgp, {"-sta", "+clearsig=on", SIGN_INPUT});
      input.remove();
      take_result(SIGN_OUTPUT, session, layout, launch, "PGP wrote no signed text");
      report(launch, PGP_ROLE, session.pgp);
    }
  }
  return After::Menu;
}

After wipe_and_exit(Session& session) {
  if (may_work_on(session)) {
    terminal::clear();
    report(run_program(session.pgp, {"-w", process::path_argument(session.message)}), PGP_ROLE,
           session.pgp);
    bool there = true;
    const Status looked = files::look_at(session.message, &there);
    if (looked.ok() && !there) return After::End;
    // PGP could not wipe it (read-only, immutable, linked elsewhere...): the mail reader would
    // send it after all, so the user must know.
    if (!looked.ok())
      report_file_error("Cannot tell whether " + session.message + " was wiped", looked);
    else
      terminal::print_error(session.message + " was not wiped.\n");
    hold_for_reading();
  }
  return After::Menu;
}
