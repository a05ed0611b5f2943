/*
 * Fills a grid of expected cells and compares it with the terminal emulator's. Text is split into
 * characters so that each takes one cell whatever its length in bytes, and the comparison turns
 * each PC attribute into the palette indexes the emulator reports.
 */
#include "tests/harness/expected_screen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// PC colour number -> the palette index an xterm shows it with (PC order is BGR, ANSI's RGB).
constexpr int PALETTE[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// A byte of the form 10xxxxxx joins the character before it, so the two bytes C3 A9 come out as
// one element.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
      ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// The text must end by column 80, the last one a grid row has.
void put(Grid& grid, int row, int column, const std::string& text, unsigned char attribute) {
  for (const std::string& c : characters(text))
    grid[row][column++] = {c, attribute};
}

void fill(Grid& grid, int row, int first, int last, const std::string& c, unsigned char attribute) {
  for (int column = first; column <= last; ++column)
    grid[row][column] = {c, attribute};
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

void expect_screen(const PtySession& pty, const Grid& grid, const CellRule& background_only,
                   int last_row) {
  int mismatches = 0;
  for (int row = 1; row <= last_row; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Expected& e = grid[row][column];
      const ScreenCell c = pty.cell(row, column);
      const std::string shown = c.text.empty() ? " " : c.text;
      // For attribute 0x1F the background is PALETTE[1], which is 4, and the foreground
      // PALETTE[15], which is 15; bit 7 is the blink.
      const bool background = c.background == PALETTE[(e.attribute >> 4) & 7];
      const bool ok = background_only && background_only(row, column, e)
                          ? background
                          : shown == e.text && background &&
                                c.blink == ((e.attribute & 0x80) != 0) && !c.bold &&
                                c.foreground == PALETTE[e.attribute & 0x0F];
      // Details are printed for the first ten mismatches, but the count goes on for the final
      // check.
      if (!ok && ++mismatches <= 10) {
        ADD_FAILURE() << "row " << row << " column " << column << ": shows '" << shown << "' fg "
                      << c.foreground << " bg " << c.background << ", expected '" << e.text
                      << "' attribute 0x" << std::hex << int(e.attribute);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}
