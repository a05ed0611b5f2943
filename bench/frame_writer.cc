// The yardstick for MARSEAL's start-up: a minimal program that writes frames of the same size
// (the question, then the menu) and waits for a key, doing nothing else.

#include <termios.h>
#include <unistd.h>

#include "common/screen_image.h"
#include "screens/images.h"

int main() {
  // The same terminal work as MARSEAL: keys without a line end.
  struct termios mode;
  if (tcgetattr(0, &mode) == 0) {
    struct termios raw = mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    tcsetattr(0, TCSANOW, &raw);
  }
  const std::string question = encode_image(START_QUESTION, 25, 80);
  const std::string menu = encode_image(MENU_PAUSING_OFF, 25, 80);
  if (write(1, question.data(), question.size()) < 0) return 1;
  char key;
  if (read(0, &key, 1) < 0) return 1;
  if (write(1, menu.data(), menu.size()) < 0) return 1;
  return read(0, &key, 1) < 0 ? 1 : 0;
}
