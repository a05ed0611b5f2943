#include "frontend/marseal.h"
#include "frontend/runner.h"
#include "platform/terminal.h"
#include "screens/images.h"

void choice(const std::string& two, const std::string& one) {
  terminal::cursor(false);
  terminal::clear();
  showimage(IMAGECHOICE);
  const int key = terminal::readkey();
  if (key == 'Y' || key == 'y') return;
  // The editor gets the user's terminal as it would from the mail reader, cursor showing.
  terminal::cursor(true);
  replace(two, {one});
  // Handing over failed: no message, the menu follows.
}

void menu(int press) {
  terminal::cursor(false);
  if (press != 0) {
    terminal::print("\nPRESS ANY KEY TO CONTINUE");
    terminal::readkey();
  }
  terminal::clear();
  showimage(press != 0 ? IMAGEON : IMAGEOFF);
}
