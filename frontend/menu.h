// The front end's own screens: the start-up question and the menu.
#pragma once

#include "frontend/session.h"

// Asks whether the user wants the menu for this message; on any answer but yes hands the
// message to the editor, which takes the front end's place. Returns when the menu is wanted, or
// when handing over failed.
void ask_whether_wanted(const Session& session);

// Something went wrong and the screen says so: the next screen (the menu, or the editor after
// D) first waits for a key, whatever the pausing setting, so that the words stay readable.
void hold_for_reading();

// Waits for a key after "PRESS ANY KEY TO CONTINUE" when pausing is on or the screen is held
// for reading, so that what was printed stays readable; once for both.
void pause_if_wanted(const Session& session);

// Draws the menu again, first pausing for a key when pause_if_wanted() says so.
void show_menu(const Session& session);
