/*
 * Shows the start-up question, where one key decides between menu and editor, and the menu image
 * that matches the pausing flag.
 */
#include "frontend/menu.h"

#include "frontend/launch.h"
#include "frontend/pause.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "screens/display.h"
#include "screens/images.h"

void ask_whether_wanted(Session& session) {
  show_image(START_QUESTION);
  const int key = terminal::read_key();
  if (key == 'Y' || key == 'y') return;
  (void)hand_over_to(session.editor, {process::path_argument(session.message)});
  // Handing over failed: no message, the menu follows.
}

void show_menu(Session& session) {
  // Before the image, which would cover words still to be read.
  pause_if_wanted(session);
  show_image(session.pausing ? MENU_PAUSING_ON : MENU_PAUSING_OFF);
}
