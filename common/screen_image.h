// The picture format both programs show: a whole 80x25 text screen, built at compile time from
// rows that look like the screen, and the bytes that show it on a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

// 2000 cells in row order, each a code page 437 character followed by its PC colour attribute
// (bits 0-3 foreground, 4-6 background, 7 blink): 4000 bytes.
using ScreenImage = std::array<unsigned char, 2 * SCREEN_ROWS * SCREEN_COLUMNS>;

// Code page 437 as the PC's text screen shows it, the control range as its glyphs too.
inline constexpr char32_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Appends the UTF-8 form of `code` to `out`.
void append_utf8(std::string& out, char32_t code);

// The bytes that show `image` on an xterm-compatible terminal of `rows` x `columns`: UTF-8
// glyphs, ANSI colours where the attribute changes, clipped to the terminal, the cursor where it
// was before and later text in the terminal's default colours.
std::string encode_image(const ScreenImage& image, int rows, int columns);

// Which colour letter of a picture's colour map stands for which attribute.
using ColourLegend = std::initializer_list<std::pair<char, unsigned char>>;

namespace picture_detail {

// A picture that does not fit its format: at compile time an error, at run time the end.
[[noreturn]] void bad_picture(int row, const char* what);

constexpr void refuse_if(bool wrong, int row, const char* what) {
  if (!wrong) return;
  if (std::is_constant_evaluated()) throw what;  // the picture does not compile
  bad_picture(row, what);
}

// Reads one UTF-8 character from `text` at `at`, moving `at` past it.
constexpr char32_t next_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length && at < text.size(); ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return code;
}

constexpr int cp437_byte(char32_t code) {
  if (code == U' ') return 0x20;
  for (int byte = 0; byte < 256; ++byte)
    if (CP437[byte] == code) return byte;
  return -1;
}

}  // namespace picture_detail

// Builds a picture from its 25 rows of text (UTF-8, 80 characters from code page 437 each) and
// a parallel map of 25 rows of 80 colour letters, which `legend` turns into attributes. A row of
// the wrong width, a character outside code page 437 or an unknown letter is refused: at compile
// time the picture does not build, at run time the program ends.
constexpr ScreenImage make_image(const char* const text[SCREEN_ROWS],
                                 const char* const colours[SCREEN_ROWS], ColourLegend legend) {
  using namespace picture_detail;
  ScreenImage image{};
  for (int row = 0; row < SCREEN_ROWS; ++row) {
    const std::string_view characters = text[row];
    const std::string_view letters = colours[row];
    refuse_if(letters.size() != SCREEN_COLUMNS, row, "colour row is not 80 letters");
    std::size_t at = 0;
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
      refuse_if(at >= characters.size(), row, "text row is shorter than 80 characters");
      const int byte = cp437_byte(next_character(characters, at));
      refuse_if(byte < 0, row, "character outside code page 437");
      int attribute = -1;
      for (const auto& [letter, value] : legend)
        if (letter == letters[static_cast<std::size_t>(column)]) attribute = value;
      refuse_if(attribute < 0, row, "colour letter not in the legend");
      const auto cell = static_cast<std::size_t>(2 * (row * SCREEN_COLUMNS + column));
      image[cell] = static_cast<unsigned char>(byte);
      image[cell + 1] = static_cast<unsigned char>(attribute);
    }
    refuse_if(at != characters.size(), row, "text row is longer than 80 characters");
  }
  return image;
}

// The column (from 1) right after `anchor` in a picture's row of text; 0 when it is not there.
constexpr int column_after(std::string_view row_text, std::string_view anchor) {
  const std::size_t found = row_text.find(anchor);
  if (found == std::string_view::npos) return 0;
  int column = 1;
  for (std::size_t at = 0; at < found + anchor.size();) {
    picture_detail::next_character(row_text, at);
    ++column;
  }
  return column;
}

// The attribute a colour letter of `legend` stands for; -1 for a letter not in it.
constexpr int colour_of(const ColourLegend& legend, char letter) {
  for (const auto& [named, value] : legend)
    if (named == letter) return value;
  return -1;
}

// Writes `text` (UTF-8; a character outside code page 437 shows as "?") into `image` on row `row`
// from column `column` on, both counted from 1, as far as the row goes: in the colour
// `attribute`, or with no attribute given in the colours that stand there.
constexpr void put_text(ScreenImage& image, int row, int column, std::string_view text,
                        int attribute = -1) {
  for (std::size_t at = 0; at < text.size() && column <= SCREEN_COLUMNS; ++column) {
    const int byte = picture_detail::cp437_byte(picture_detail::next_character(text, at));
    const auto cell = static_cast<std::size_t>(2 * ((row - 1) * SCREEN_COLUMNS + column - 1));
    image[cell] = static_cast<unsigned char>(byte < 0 ? '?' : byte);
    if (attribute >= 0) image[cell + 1] = static_cast<unsigned char>(attribute);
  }
}
