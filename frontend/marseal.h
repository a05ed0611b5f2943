// The front end's routines: the start-up question, the menu and the menu commands. Each command
// takes the command-line strings it needs, named after their position (one: the message file,
// two: the editor, three: the spell checker or "NOS", four: PGP, five: the public key ring),
// and `press`, the screen-pausing flag.
#pragma once

#include <string>

// Asks whether the user wants the menu for this message; on any answer but yes hands the
// message to the editor, which takes the front end's place. Returns when the menu is wanted, or
// when handing over failed.
void choice(const std::string& two, const std::string& one);

// Redraws the menu, first pausing for a key when `press` is not 0.
void menu(int press);
