/* The yardstick for MARSEAL's start-up and redraw: a C program that writes the same frames, one
   write each, and reads keys, doing nothing else. The question first; after a key the menu;
   then each "2" draws the menu again, as turning pausing off does, until the input ends. */

#include <termios.h>
#include <unistd.h>

#include "frames.h"

int main(void) {
  struct termios mode;
  if (tcgetattr(0, &mode) == 0) { /* the same terminal work as MARSEAL: keys without a line end */
    struct termios raw = mode;
    raw.c_lflag &= ~(tcflag_t)(ECHO | ICANON | ISIG | IEXTEN);
    tcsetattr(0, TCSANOW, &raw);
  }
  if (write(1, QUESTION_FRAME, sizeof QUESTION_FRAME) < 0) return 1;
  char key;
  if (read(0, &key, 1) <= 0) return 0;
  if (write(1, MENU_FRAME, sizeof MENU_FRAME) < 0) return 1;
  while (read(0, &key, 1) > 0)
    if (key == '2' && write(1, MENU_FRAME, sizeof MENU_FRAME) < 0) return 1;
  return 0;
}
