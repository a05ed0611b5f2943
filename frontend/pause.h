// The pause before the next screen, so that what was printed stays readable.
#pragma once

#include "frontend/session.h"

// Something went wrong and the screen says so: the session's next screen waits for a key first
// (Session::held_for_reading).
void hold_for_reading(Session& session);

// Waits for a key after "PRESS ANY KEY TO CONTINUE" when pausing is on or the screen is held
// for reading; once for both.
void pause_if_wanted(Session& session);
