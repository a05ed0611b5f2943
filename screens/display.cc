#include "screens/display.h"

#include <string>

#include "platform/terminal.h"

namespace {

// The pictures encoded for the terminal's size, kept: the menu is drawn again after every
// command, and only a resize changes its bytes. Each is kept with its own copy of the picture,
// so that what was shown from a temporary can still be drawn again, and a later picture is
// never taken for it.
struct Encoded {
  ScreenImage image{};
  bool used = false;
  terminal::Size size{0, 0};
  std::string bytes;
};
Encoded encoded[4];
unsigned next_slot = 0;

const std::string& encoding_of(const ScreenImage& image, terminal::Size size) {
  for (Encoded& kept : encoded)
    if (kept.used && kept.size.rows == size.rows && kept.size.columns == size.columns &&
        kept.image == image)
      return kept.bytes;
  // The slot of this picture (drawn before for another size), or else the oldest.
  Encoded* slot = nullptr;
  for (Encoded& kept : encoded)
    if (slot == nullptr && kept.used && kept.image == image) slot = &kept;
  if (slot == nullptr) slot = &encoded[next_slot++ % (sizeof encoded / sizeof encoded[0])];
  *slot = {image, true, size, encode_image(image, size.rows, size.columns)};
  return slot->bytes;
}

}  // namespace

void show_image(const ScreenImage& image) {
  // The copy goes with the redraw: the caller's picture may be gone by then.
  terminal::show([image](terminal::Size size) { return encoding_of(image, size); });
}
