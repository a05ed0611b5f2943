#include "common/screen_image.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The PC numbers its eight colours blue-green-red, ANSI red-green-blue.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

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

namespace picture_detail {

void bad_picture(int row, const char* what) {
  std::fprintf(stderr, "screen picture, row %d: %s\n", row + 1, what);
  std::abort();
}

}  // namespace picture_detail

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
