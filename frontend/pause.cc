/*
 * Makes the next screen wait for a key; one pause uses up a hold, but not session.pausing.
 */
#include "frontend/pause.h"

#include "platform/terminal.h"

void hold_for_reading(Session& session) {
  session.held_for_reading = true;
}

void pause_if_wanted(Session& session) {
  if (!session.pausing && !session.held_for_reading) return;
  session.held_for_reading = false;
  terminal::print("\nPRESS ANY KEY TO CONTINUE");
  terminal::read_key();
}
