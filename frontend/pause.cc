#include "frontend/pause.h"

#include "platform/terminal.h"

namespace {

bool held_for_reading = false;

}  // namespace

void hold_for_reading() {
  held_for_reading = true;
}

void pause_if_wanted(const Session& session) {
  if (!session.pausing && !held_for_reading) return;
  held_for_reading = false;
  terminal::print("\nPRESS ANY KEY TO CONTINUE");
  terminal::read_key();
}
