// The picture format both programs show: a whole 80x25 text screen, and the routine that puts
// it on a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;

// 2000 cells in row order, each a code page 437 character followed by its PC colour attribute
// (bits 0-3 foreground, 4-6 background, 7 blink): 4000 bytes.
using ScreenImage = std::array<unsigned char, 2 * SCREEN_ROWS * SCREEN_COLUMNS>;

// The Unicode character that a code page 437 byte shows as.
char32_t cp437_to_unicode(unsigned char byte);

// Appends the UTF-8 form of `code` to `out`.
void append_utf8(std::string& out, char32_t code);

// Builds a picture from its 25 rows of text (UTF-8, 80 characters from code page 437 each) and
// a parallel map of 25 rows of 80 colour letters, which `legend` turns into attributes. A row of
// the wrong width, a character outside code page 437 or an unknown letter ends the program: the
// pictures are the program's own data.
using ColourLegend = std::initializer_list<std::pair<char, unsigned char>>;
ScreenImage make_image(const char* const text[SCREEN_ROWS], const char* const colours[SCREEN_ROWS],
                       ColourLegend legend);

// The bytes that show `image` on an xterm-compatible terminal of `rows` x `columns`: UTF-8
// glyphs, ANSI colours where the attribute changes, clipped to the terminal, the cursor where it
// was before and later text in the terminal's default colours.
std::string encode_image(const ScreenImage& image, int rows, int columns);

// Puts all 2000 cells on screen rows 1-25 in one write, without moving the cursor.
void showimage(const ScreenImage& image);
