#include "screens/display.h"

#include "platform/terminal.h"

void show_image(const ScreenImage& image) {
  terminal::show(
      [&image](terminal::Size size) { return encode_image(image, size.rows, size.columns); });
}
