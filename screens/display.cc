#include "screens/display.h"

#include <string>

#include "platform/terminal.h"

void show_image(const ScreenImage& image) {
  // What is on the screen is the terminal's to hold; the picture it holds brings a copy of the
  // image, for the caller's may be gone by a redraw, and its encoding for the terminal's size,
  // made again only after a resize.
  struct Encoded {
    terminal::Size size{0, 0};
    std::string bytes;
  };
  terminal::show([image, encoded = Encoded{}](terminal::Size size) mutable {
    if (encoded.bytes.empty() || encoded.size.rows != size.rows ||
        encoded.size.columns != size.columns)
      encoded = {size, encode_image(image, size.rows, size.columns)};
    return encoded.bytes;
  });
}
