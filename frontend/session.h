// What every command of the front end works with: the five command-line strings, under the names
// of what they are, and the screen-pausing state.
#pragma once

#include <string>

#include "frontend/reply_layout.h"

struct Session {
  std::string message;   // the reply file the mail reader handed over
  std::string editor;    // the user's text editor
  std::string speller;   // the spell checker, or "NOS" for none
  std::string pgp;       // the PGP program
  std::string key_ring;  // the public key ring file; empty when not given
  bool pausing = false;  // wait for a key before the menu is drawn again
  ReaderHeader header;   // the mail reader's header block, as it handed the reply over
  // Something went wrong and the screen says so: the next screen (the menu, or the editor after
  // D) first waits for a key, whatever the pausing setting, so that the words stay readable.
  bool held_for_reading = false;
};

// What the key loop does after a command.
enum class After {
  Menu,       // the menu is drawn again
  Unchanged,  // nothing was shown: the menu still stands as it was
  End,        // the program ends
};
