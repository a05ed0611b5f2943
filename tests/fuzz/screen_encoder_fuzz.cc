// Fuzzes the screen encoder: any picture at any terminal size gives valid UTF-8, escape
// sequences of the few well-formed kinds it writes and nothing else of control characters,
// and one glyph a cell that fits on the terminal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/screen_image.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The length of the UTF-8 character at `at`, or 0 when it is not one.
std::size_t character_length(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int rows = data[0] % 40, columns = data[1] % 120;
  ScreenImage image{};
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = size > 2 ? data[2 + i % (size - 2)] : 0;
  const std::string frame = encode_image(image, rows, columns);

  std::size_t glyphs = 0;
  for (std::size_t at = 0; at < frame.size();) {
    if (frame[at] == '\x1b') {
      check(at + 1 < frame.size());
      const char kind = frame[at + 1];
      if (kind == '7' || kind == '8') {  // save, restore cursor
        at += 2;
        continue;
      }
      check(kind == '[');
      std::size_t end = at + 2;
      while (end < frame.size() && ((frame[end] >= '0' && frame[end] <= '9') || frame[end] == ';'))
        ++end;
      check(end < frame.size() && (frame[end] == 'H' || frame[end] == 'm'));
      at = end + 1;
      continue;
    }
    check(static_cast<unsigned char>(frame[at]) >= 0x20);
    const std::size_t length = character_length(frame, at);
    check(length > 0);
    ++glyphs;
    at += length;
  }
  const int shown_rows = rows < SCREEN_ROWS ? rows : SCREEN_ROWS;
  const int shown_columns = columns < SCREEN_COLUMNS ? columns : SCREEN_COLUMNS;
  check(glyphs == static_cast<std::size_t>(shown_rows * shown_columns));
  return 0;
}
