// MARSEAL: the menu that an offline mail reader starts as its message editor.

#include <string>
#include <string_view>

#include "common/build_info.h"

#include "frontend/commands.h"
#include "frontend/menu.h"
#include "frontend/message_file.h"
#include "frontend/session.h"
#include "platform/key_decoder.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/program_main.h"
#include "platform/program_search.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// The menu's keys. A letter works in either case; the digits have no shifted forms.
struct Command {
  char key;
  After (*run)(Session&);
};
constexpr Command COMMANDS[] = {
    {'1', clear_sign},        {'2', toggle_pausing}, {'A', add_keys},         {'C', check_spelling},
    {'D', decrypt_and_reply}, {'E', encrypt},        {'K', wipe_and_exit},    {'M', edit_message},
    {'P', post_key},          {'Q', save_and_exit},  {'S', sign_and_encrypt},
};

const Command* command_for(int key) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (const Command& command : COMMANDS)
    if (command.key == key) return &command;
  return nullptr;
}

// The question, then one key press, one command, until a command ends the program or an
// extended key ends the loop.
void run(Session& session) {
  ask_whether_wanted(session);
  show_menu(session);
  // After the menu is up, which the user waits for, and before any command can need it: the
  // header block as the mail reader handed it over, and what killed runs left.
  judge_header(session);
  clear_leftovers(session);
  for (;;) {
    const int key = terminal::read_key();
    if (key == keys::EXTENDED) return;
    const Command* command = command_for(key);
    if (command == nullptr) continue;
    switch (command->run(session)) {
      case After::Menu:
        show_menu(session);
        break;
      case After::Unchanged:
        break;
      case After::End:
        return;
    }
  }
}

// The words for --help.
std::string help() {
  return "Usage: MARSEAL FILE EDITOR SPELL [PGP [PUBRING]]\n"
         "The message editor an offline mail reader starts on a reply: it asks whether its\n"
         "menu is wanted, and if not hands FILE to EDITOR at once. The menu edits, checks\n"
         "spelling, decrypts a quoted letter, encrypts, signs and encrypts, clear-signs, adds\n"
         "quoted public keys, posts your public key, saves with a tear line, or wipes.\n"
         "  FILE     the reply file the mail reader hands over\n"
         "  EDITOR   your text editor: a path or a name on PATH, options after it allowed\n"
         "  SPELL    your spell checker (options allowed, aspell needs -c), or NOS for none\n"
         "  PGP      the PGP 2.x-style program: pgp2gpg carries it out with GnuPG\n"
         "  PUBRING  your public key ring file (for A and P)\n"
         "marsetup writes a launcher that starts MARSEAL with your four answers.\n"
         "See MARSEAL(1), and the manual " +
         programs::installed_file("share/doc/marseal/MARSEAL.DOC") + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered =
          program_main::answer_version_or_help(argc, argv, "MARSEAL", MARSEAL_VERSION, help))
    return *answered;
  if (argc < 4) {
    terminal::print("\nCOMMAND LINE:MARSEAL [FileName] [Editor] [spell] [PGP] [PubRing] \n");
    return 0;
  }
  // A missing fourth or fifth argument is an empty string: PGP is then not found, and the key
  // ring ends PGP's argument list.
  Session session{argv[1], argv[2], argv[3], argc > 4 ? argv[4] : "", argc > 5 ? argv[5] : "",
                  false,   {}};
  leftovers::keep_record_in("marseal");
  terminal::use_alternate_screen();
  terminal::start();
  return program_main::until_a_signal_ends_it(
      [&] {
        run(session);
        return 0;
      },
      true);
}
