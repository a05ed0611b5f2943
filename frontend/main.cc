// MARSEAL: the menu that an offline mail reader starts as its message editor.

#include <string>

#include "frontend/marseal.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace {

// The command-line strings under the names of their positions, and the pausing flag.
struct Session {
  std::string one, two, three, four, five;
  int press = 0;
};

void togglepausing(Session& s) {
  s.press = s.press == 0 ? 1 : 0;
  menu(s.press);
}

void runsignature(Session& s) {
  signature(s.four, s.one, s.press);
}
void runaddring(Session& s) {
  addring(s.four, s.five, s.one, s.press);
}
void runcheckspell(Session& s) {
  if (s.three != "NOS") checkspell(s.three, s.one, s.press);
}
void rundecrypt(Session& s) {
  decrypt(s.four, s.two, s.one, s.press);
}
void runencrypt(Session& s) {
  encrypt(s.four, s.one, s.press);
}
void runkillquit(Session& s) {
  killquit(s.four, s.one);
}
void runmessageedit(Session& s) {
  messageedit(s.two, s.one, s.press);
}
void runpostring(Session& s) {
  postring(s.four, s.five, s.one, s.press);
}
void runquitsave(Session& s) {
  quitsave(s.one);
}
void runsignencrypt(Session& s) {
  signencrypt(s.four, s.one, s.press);
}

struct Binding {
  int key;
  void (*handler)(Session&);
};

// Looked up in this order; the first match wins.
constexpr Binding KEY_TABLE[] = {
    {'1', runsignature},   {'2', togglepausing}, {'A', runaddring},     {'C', runcheckspell},
    {'D', rundecrypt},     {'E', runencrypt},    {'K', runkillquit},    {'M', runmessageedit},
    {'P', runpostring},    {'Q', runquitsave},   {'S', runsignencrypt}, {'a', runaddring},
    {'c', runcheckspell},  {'d', rundecrypt},    {'e', runencrypt},     {'k', runkillquit},
    {'m', runmessageedit}, {'p', runpostring},   {'q', runquitsave},    {'s', runsignencrypt},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    terminal::print("\nCOMMAND LINE:MARSEAL [FileName] [Editor] [spell] [PGP] [PubRing] \n");
    return 0;
  }
  // A missing fourth or fifth argument is an empty string: PGP is then not found, and the key
  // ring ends PGP's argument list.
  Session session{argv[1], argv[2], argv[3], argc > 4 ? argv[4] : "", argc > 5 ? argv[5] : ""};
  terminal::start();
  choice(session.two, session.one);
  session.press = 0;
  menu(session.press);
  for (;;) {
    const int k = terminal::readkey();
    if (k == keys::EXTENDED) return 0;
    for (const Binding& binding : KEY_TABLE) {
      if (binding.key == k) {
        binding.handler(session);
        break;
      }
    }
  }
}
