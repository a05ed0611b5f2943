#include "common/screen_image.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/terminal.h"

namespace {

// Code page 437 as the PC's text screen shows it, the control range as its glyphs too.
constexpr char32_t CP437[256] = {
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

// The PC numbers its eight colours blue-green-red, ANSI red-green-blue.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

[[noreturn]] void bad_picture(int row, const char* what) {
  std::fprintf(stderr, "screen picture, row %d: %s\n", row + 1, what);
  std::abort();
}

// Reads one UTF-8 character from `text` at `at`, moving `at` past it.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length && at < text.size(); ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return code;
}

int cp437_byte(char32_t code) {
  if (code == U' ') return 0x20;
  for (int byte = 0; byte < 256; ++byte)
    if (CP437[byte] == code) return byte;
  return -1;
}

void append_number(std::string& out, int number) {
  if (number >= 10) append_number(out, number / 10);
  out.push_back(static_cast<char>('0' + number % 10));
}

int foreground_code(unsigned attribute) {
  const unsigned colour = attribute & 0x0F;
  return (colour < 8 ? 30 : 90) + PC_TO_ANSI[colour & 7];
}

int background_code(unsigned attribute) {
  return 40 + PC_TO_ANSI[(attribute >> 4) & 7];
}

bool blinks(unsigned attribute) {
  return (attribute & 0x80) != 0;
}

// The SGR that changes the terminal from `previous` to `next`; previous < 0: from anything.
void append_colours(std::string& out, int previous, unsigned next) {
  out += "\033[";
  if (previous < 0) {
    out += "0;";  // clear bold, underline and the rest
    append_number(out, foreground_code(next));
    out += ';';
    append_number(out, background_code(next));
    if (blinks(next)) out += ";5";
    out += 'm';
    return;
  }
  const auto before = static_cast<unsigned>(previous);
  bool first = true;
  auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  if (foreground_code(before) != foreground_code(next)) {
    separate();
    append_number(out, foreground_code(next));
  }
  if (background_code(before) != background_code(next)) {
    separate();
    append_number(out, background_code(next));
  }
  if (blinks(before) != blinks(next)) {
    separate();
    out += blinks(next) ? "5" : "25";
  }
  out += 'm';
}

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
  return CP437[byte];
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

ScreenImage make_image(const char* const text[SCREEN_ROWS], const char* const colours[SCREEN_ROWS],
                       ColourLegend legend) {
  ScreenImage image{};
  for (int row = 0; row < SCREEN_ROWS; ++row) {
    const std::string_view characters = text[row];
    const std::string_view letters = colours[row];
    if (letters.size() != SCREEN_COLUMNS) bad_picture(row, "colour row is not 80 letters");
    std::size_t at = 0;
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
      if (at >= characters.size()) bad_picture(row, "text row is shorter than 80 characters");
      const int byte = cp437_byte(next_character(characters, at));
      if (byte < 0) bad_picture(row, "character outside code page 437");
      int attribute = -1;
      for (const auto& [letter, value] : legend)
        if (letter == letters[static_cast<std::size_t>(column)]) attribute = value;
      if (attribute < 0) bad_picture(row, "colour letter not in the legend");
      const auto cell = static_cast<std::size_t>(2 * (row * SCREEN_COLUMNS + column));
      image[cell] = static_cast<unsigned char>(byte);
      image[cell + 1] = static_cast<unsigned char>(attribute);
    }
    if (at != characters.size()) bad_picture(row, "text row is longer than 80 characters");
  }
  return image;
}

std::string encode_image(const ScreenImage& image, int rows, int columns) {
  const int shown_rows = rows < SCREEN_ROWS ? rows : SCREEN_ROWS;
  const int shown_columns = columns < SCREEN_COLUMNS ? columns : SCREEN_COLUMNS;
  std::string out;
  out.reserve(8192);
  out += "\0337";  // save cursor (DECSC)
  int previous = -1;
  for (int row = 0; row < shown_rows; ++row) {
    // Each row starts at its own position, so nothing wraps into the next on a narrow terminal.
    out += "\033[";
    append_number(out, row + 1);
    out += ";1H";  // cursor to the row's first column
    for (int column = 0; column < shown_columns; ++column) {
      const auto cell = static_cast<std::size_t>(2 * (row * SCREEN_COLUMNS + column));
      const unsigned attribute = image[cell + 1];
      if (previous != static_cast<int>(attribute)) {
        append_colours(out, previous, attribute);
        previous = static_cast<int>(attribute);
      }
      append_utf8(out, CP437[image[cell]]);
    }
  }
  out += "\0338";    // restore cursor (DECRC)
  out += "\033[0m";  // later text in the terminal's default colours
  return out;
}

void showimage(const ScreenImage& image) {
  const terminal::Size size = terminal::size();
  terminal::print(encode_image(image, size.rows, size.columns));
}
