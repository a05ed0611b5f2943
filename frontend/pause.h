// The pause before the next screen, so that what was printed stays readable.
#pragma once

#include "frontend/session.h"

// Something went wrong and the screen says so: the next screen (the menu, or the editor after
// D) first waits for a key, whatever the pausing setting, so that the words stay readable.
void hold_for_reading();

// Waits for a key after "PRESS ANY KEY TO CONTINUE" when pausing is on or the screen is held
// for reading; once for both.
void pause_if_wanted(const Session& session);
