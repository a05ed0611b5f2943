#include "frontend/menu.h"

#include "frontend/launch.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "screens/display.h"
#include "screens/images.h"

void ask_whether_wanted(const Session& session) {
  show_image(START_QUESTION);
  const int key = terminal::read_key();
  if (key == 'Y' || key == 'y') return;
  replace_by(session.editor, {process::path_argument(session.message)});
  // Handing over failed: no message, the menu follows.
}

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

void show_menu(const Session& session) {
  pause_if_wanted(session);
  show_image(session.pausing ? MENU_PAUSING_ON : MENU_PAUSING_OFF);
}
