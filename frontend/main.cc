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

// Keys whose commands are not there yet behave like keys outside the table.
void notbuilt(Session&) {}

struct Binding {
  int key;
  void (*handler)(Session&);
};

// Looked up in this order; the first match wins.
constexpr Binding KEY_TABLE[] = {
    {'1', notbuilt}, {'2', togglepausing}, {'A', notbuilt}, {'C', notbuilt}, {'D', notbuilt},
    {'E', notbuilt}, {'K', notbuilt},      {'M', notbuilt}, {'P', notbuilt}, {'Q', notbuilt},
    {'S', notbuilt}, {'a', notbuilt},      {'c', notbuilt}, {'d', notbuilt}, {'e', notbuilt},
    {'k', notbuilt}, {'m', notbuilt},      {'p', notbuilt}, {'q', notbuilt}, {'s', notbuilt},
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
