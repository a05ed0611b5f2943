// Keys E, S, 1 and K: the message goes to PGP as it stands; a reply that begins with the mail
// reader's header block keeps it, and PGP gets the body alone.

#include <fcntl.h>

#include <algorithm>
#include <optional>

#include "frontend/commands.h"
#include "frontend/launch.h"
#include "frontend/message_copy.h"
#include "frontend/message_file.h"
#include "frontend/pause.h"
#include "frontend/recipients.h"
#include "frontend/results.h"
#include "frontend/work_file.h"
#include "frontend/work_files.h"
#include "platform/descriptor.h"
#include "platform/file_io.h"
#include "platform/temporary_files.h"
#include "platform/terminal.h"
#include "platform/wipe.h"

namespace {

// Below a header block PGP works on a copy of the body in a folder of ours beside the reply,
// where its result lies too: nothing is needed from the current folder, which may be one the
// user cannot write. Makes the folder and copies the body into `body`; a failure is told.
bool copy_body_aside(Session& session, const Reply& reply, files::TemporaryDirectory& room,
                     std::optional<WorkFile>& body) {
  CopyFailure copied{CopyFailure::Step::WriteWorkFile,
                     room.create_beside(reply.path(), TEMPORARY_PREFIX)};
  if (copied.status.ok()) {
    body.emplace(session, room.path() + "/body.txt");
    copied = copy_body(reply, *body);
  }
  if (copied.status.ok()) return true;
  if (copied.step == CopyFailure::Step::ReadMessage)
    report_file_error(session, "PGP was not started: cannot read " + reply.path(), copied.status);
  else
    report_file_error(session,
                      "PGP was not started: cannot copy the body of " + reply.path() + " beside it",
                      copied.status);
  return false;
}

// Whether PGP has a key for `user_id` that can encrypt, on its public ring or, with `own`, on
// its secret ring. Empty when PGP did not start: the command itself will tell why.
std::optional<bool> pgp_has_key(Session& session, const std::string& user_id, bool own) {
  std::vector<std::string> arguments{"-kv", user_id};
  if (own) arguments.push_back("secring.pgp");
  const process::Launch launch = run_quietly(session.pgp, arguments);
  if (!launch.started()) return std::nullopt;
  return launch.succeeded();
}

// What E and S encrypt to below a header block that names recipients: the block's To, Cc and
// Bcc addresses that PGP has a key for, and the sender's own key, so that the sent copy stays
// readable; the user sees which and decides once. Empty: PGP asks for the recipients itself,
// as without a block. Nothing: the user chose to abort.
std::optional<std::vector<std::string>> choose_recipients(Session& session) {
  const HeaderAddresses addresses = addresses_in(session.header.block);
  if (addresses.recipients.empty()) return std::vector<std::string>{};
  std::vector<std::string> chosen;
  std::string list = "The reply's header names these recipients:\n";
  for (const std::string& address : addresses.recipients) {
    const std::optional<bool> has_key = pgp_has_key(session, user_id_of(address), false);
    if (!has_key) return std::vector<std::string>{};
    if (*has_key) chosen.push_back(user_id_of(address));
    list += (*has_key ? "  key     " : "  no key  ") + address +
            (*has_key ? "\n" : ": left out, PGP has no key for it\n");
  }
  const bool to_others = !chosen.empty();
  const std::string& sender = addresses.sender;
  const bool sender_named =
      std::any_of(addresses.recipients.begin(), addresses.recipients.end(),
                  [&](const std::string& address) { return same_address(address, sender); });
  if (to_others && !sender.empty() && !sender_named &&
      pgp_has_key(session, user_id_of(sender), true).value_or(false)) {
    chosen.push_back(user_id_of(sender));
    list += "  yours   " + sender + ": your own key, so that you can read what you sent\n";
  }
  if (to_others)
    list +=
        "\nEncrypt to those with a key?\n"
        "[A] to Abort [O] to name Others at PGP's prompt any other key to Encrypt";
  else
    list +=
        "\nPGP has no key for any of them.\n"
        "[A] to Abort any other key to name the recipients at PGP's prompt";
  terminal::print(list);
  const int key = terminal::read_key();
  terminal::clear();
  if (key == 'A' || key == 'a') return std::nullopt;
  if (key == 'O' || key == 'o' || !to_others) return std::vector<std::string>{};
  return chosen;
}

// Keys E and S: PGP encrypts, with `option`, the reply in place; or, below a header block, a
// copy of the body, which then follows the block.
void encrypt_reply(Session& session, const char* option) {
  const std::optional<Reply> reply = Reply::open(session);
  if (!reply) return;
  if (reply->layout().header_length == 0) {
    const std::string message = process::path_argument(session.message);
    if (const auto launch = run_on_message(session, {option, "+force", message, "-o", message}))
      report(session, *launch, PGP_ROLE, session.pgp);
    return;
  }
  const std::optional<std::vector<std::string>> recipients = choose_recipients(session);
  if (!recipients) return;
  files::TemporaryDirectory room;
  std::optional<WorkFile> body;
  if (!copy_body_aside(session, *reply, room, body)) return;
  const std::string path = process::path_argument(body->name());
  // PGP 2.x's own form: the recipients' user IDs follow the file.
  std::vector<std::string> arguments{option, "+force", path, "-o", path};
  arguments.insert(arguments.end(), recipients->begin(), recipients->end());
  const process::Launch launch = run_program(session.pgp, arguments);
  report(session, launch, PGP_ROLE, session.pgp);
  // The body file always exists: only a PGP that says it succeeded has encrypted it.
  if (launch.succeeded()) install_result(session, *reply, body->name());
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
  const std::optional<Reply> reply = Reply::open(session);
  if (!reply) return After::Menu;
  // PGP signs a copy of the body, in the current folder (below a header block, in a folder of
  // ours beside the reply); the message stays where it is.
  files::TemporaryDirectory room;
  files::Descriptor lock;
  std::optional<WorkFile> input, output;
  if (reply->layout().header_length > 0) {
    if (!copy_body_aside(session, *reply, room, input)) return After::Menu;
    output.emplace(session, room.path() + "/body.asc");
  } else {
    if (!may_work_on(session, {SIGN_INPUT, SIGN_OUTPUT}, &lock)) return After::Menu;
    input.emplace(session, SIGN_INPUT);
    output.emplace(session, SIGN_OUTPUT);
    // Leftovers of an earlier run go first, so that neither an old text is signed nor an old
    // signature taken for this one.
    if (Status cleared = files::wipe_and_remove(SIGN_OUTPUT); !cleared.ok()) {
      report_file_error(session, std::string("Cannot use ") + SIGN_OUTPUT, cleared);
      return After::Menu;
    }
    if (const CopyFailure copied = copy_body(*reply, *input); !copied.status.ok()) {
      report_copy_failure(session, SIGN_INPUT, copied);
      return After::Menu;
    }
  }
  // PGP 2.x had "-sta +clearsig=on" as one string, which its command line split in two.
  const process::Launch launch =
      run_program(session.pgp, {"-sta", "+clearsig=on", process::path_argument(input->name())});
  input->remove();
  take_result(session, output->name(), *reply, launch, "PGP wrote no signed text");
  report(session, launch, PGP_ROLE, session.pgp);
  return After::Menu;
}

After wipe_and_exit(Session& session) {
  if (may_work_on(session)) {
    terminal::clear();
    report(session, run_program(session.pgp, {"-w", process::path_argument(session.message)}),
           PGP_ROLE, session.pgp);
    bool there = true;
    const Status looked = files::look_at(session.message, &there);
    if (looked.ok() && !there) return After::End;
    // PGP could not wipe it (read-only, immutable, linked elsewhere...): the mail reader would
    // send it after all, so the user must know.
    if (!looked.ok())
      report_file_error(session, "Cannot tell whether " + session.message + " was wiped", looked);
    else
      terminal::print_error(session.message + " was not wiped.\n");
    hold_for_reading(session);
  }
  return After::Menu;
}
