#include "screens/display.h"

#include <string>

#include "platform/terminal.h"

namespace {

// The pictures encoded for the terminal's size, kept: the menu is drawn again after every
// command, and only a resize changes its bytes.
struct Encoded {
  const ScreenImage* image = nullptr;
  terminal::Size size{0, 0};
  std::string bytes;
};
Encoded encoded[4];

const std::string& encoding_of(const ScreenImage& image, terminal::Size size) {
  for (Encoded& kept : encoded)
    if (kept.image == &image && kept.size.rows == size.rows && kept.size.columns == size.columns)
      return kept.bytes;
  // The slot of this picture (drawn before for another size), or else a free one.
  Encoded* slot = nullptr;
  for (Encoded& kept : encoded)
    if (slot == nullptr && kept.image == &image) slot = &kept;
  for (Encoded& kept : encoded)
    if (slot == nullptr && kept.image == nullptr) slot = &kept;
  if (slot == nullptr) slot = &encoded[0];
  *slot = {&image, size, encode_image(image, size.rows, size.columns)};
  return slot->bytes;
}

}  // namespace

void show_image(const ScreenImage& image) {
  terminal::show([&image](terminal::Size size) { return encoding_of(image, size); });
}
