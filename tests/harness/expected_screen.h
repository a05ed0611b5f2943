// A screen as a test expects it, cell by cell, built from the tables that describe a picture,
// and its comparison with what the terminal emulator shows.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "tests/harness/pty_session.h"

struct Expected {
  std::string text = " ";
  unsigned char attribute = 0x0F;  // PC colour attribute
};
using Grid = std::array<std::array<Expected, 81>, 26>;  // [row][column], both 1-based

// Writes `text` (UTF-8) from `column` on in `attribute`.
void put(Grid& grid, int row, int column, const std::string& text, unsigned char attribute);
// Writes character `c` into columns `first` to `last`.
void fill(Grid& grid, int row, int first, int last, const std::string& c, unsigned char attribute);
std::string repeat(const std::string& s, int n);

// Checks every cell of `pty` against `grid`, on rows 1 to `last_row`: character, colours (PC
// colours as an xterm palette shows them), blink, never bold. Where `background_only` holds,
// only the background counts.
using CellRule = std::function<bool(int row, int column, const Expected& expected)>;
void expect_screen(const PtySession& pty, const Grid& grid,
                   const CellRule& background_only = nullptr, int last_row = 25);
