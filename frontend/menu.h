// The front end's own screens: the start-up question and the menu.
#pragma once

#include "frontend/session.h"

// Asks whether the user wants the menu for this message; on any answer but yes hands the
// message to the editor, which takes the front end's place. Returns when the menu is wanted, or
// when handing over failed.
void ask_whether_wanted(Session& session);

// Draws the menu again, first pausing for a key when pause_if_wanted() (frontend/pause.h) says
// so.
void show_menu(Session& session);
