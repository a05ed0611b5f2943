/*
 * Checks the path from a picture's text to the bytes a terminal receives. A ScreenImage is 25 rows
 * of 80 cells, 4000 bytes in all, each cell a code page 437 character followed by its colour
 * attribute. make_image() and put_text() fill such images from UTF-8, encode_image() turns them
 * into escape sequences and UTF-8, and show_image() writes to standard output, which a pipe
 * catches here. The encoder tests compare whole strings, so a change in the order or number of
 * escape sequences fails them even if the screen would look the same.
 */
#include "common/screen_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "screens/display.h"

namespace {

// append_utf8() adds to the end of a string, so starting from an empty one leaves just this
// character's bytes.
std::string utf8(char32_t code) {
  std::string out;
  append_utf8(out, code);
  return out;
}

TEST(Cp437, ShowsTheGlyphsOfThePcScreen) {
  // Bytes below 0x20 and 0x7F are control codes to a terminal but pictures on the PC screen, so
  // they too must map to a glyph. 0xFF maps to the no-break space, not to an ordinary blank.
  const struct {
    unsigned char byte;
    const char* glyph;
  } cases[] = {
      {0x41, "A"}, {0x20, " "}, {0x01, "☺"}, {0x0F, "☼"}, {0x1A, "→"},      {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB2, "▓"}, {0xB3, "│"},      {0xBA, "║"},
      {0xBB, "╗"}, {0xBC, "╝"}, {0xBF, "┐"}, {0xC0, "└"}, {0xC4, "─"},      {0xC8, "╚"},
      {0xC9, "╔"}, {0xCD, "═"}, {0xD9, "┘"}, {0xDA, "┌"}, {0xDB, "█"},      {0xE1, "ß"},
      {0xE3, "π"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  // The byte goes into the message as an int, since a stream would print an unsigned char as a raw
  // character.
  for (const auto& c : cases)
    EXPECT_EQ(utf8(CP437[c.byte]), c.glyph) << int(c.byte);
}

// Each length of UTF-8, at its edges: the terminal harness reads the emulator's cells with it
// too, and a cell may hold any character.
TEST(AppendUtf8, WritesEachLength) {
  // The cases sit on both sides of each change of length: 0x7F is the last of one byte and 0x80
  // the first of two, and so on. 0x7FF, for example, is eleven one bits, split into five and six:
  // 110 11111 and 10 111111, which are DF BF.
  const struct {
    char32_t code;
    const char* bytes;
  } cases[] = {{0x41, "A"},
               {0x7F, "\x7f"},
               {0x80, "\xc2\x80"},
               {0x7FF, "\xdf\xbf"},
               {0x800, "\xe0\xa0\x80"},
               {0xFFFF, "\xef\xbf\xbf"},
               {0x10000, "\xf0\x90\x80\x80"},
               {0x1F511, "\xf0\x9f\x94\x91"}};
  for (const auto& c : cases)
    EXPECT_EQ(utf8(c.code), c.bytes) << std::hex << static_cast<unsigned>(c.code);
}

// Gives each cell the same attribute, so that a colour change in the output can come only from
// cells a test sets itself.
ScreenImage blank_image(unsigned char attribute) {
  ScreenImage image;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    image[i] = ' ';
    image[i + 1] = attribute;
  }
  return image;
}

// PC colour order (blue, green, red bits) differs from ANSI's; bright colours are 90-97, never
// bold.
TEST(EncodeImage, MapsPcColoursToAnsiCodes) {
  // Indexed by PC colour. Blue is bit 0 there but bit 2 in ANSI, so colour 1 is 30 + 4 = 34 and
  // colour 4, red, is 31. Bit 3 makes a colour bright and moves it to the 90s: 9 is 94.
  const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (unsigned colour = 0; colour < 16; ++colour) {
    const std::string expected =
        "\0337\033[1;1H\033[0;" + std::to_string(foreground[colour]) + ";40m \0338\033[0m";
    EXPECT_EQ(encode_image(blank_image(static_cast<unsigned char>(colour)), 1, 1), expected)
        << colour;
  }
  // Only eight backgrounds, since the attribute's top bit does not brighten the background but
  // makes the cell blink.
  const int background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (unsigned colour = 0; colour < 8; ++colour) {
    const std::string expected =
        "\0337\033[1;1H\033[0;37;" + std::to_string(background[colour]) + "m \0338\033[0m";
    // The background sits in bits 4 to 6 and 7 is the normal grey foreground: colour 1 gives 0x17,
    // expected as 37;44.
    EXPECT_EQ(encode_image(blank_image(static_cast<unsigned char>(colour << 4 | 7)), 1, 1),
              expected)
        << colour;
  }
  // 0x9F taken apart: the top bit gives blink (5), the next three bits are 1 for a blue background
  // (44), and the low four are 15 for bright white (97).
  EXPECT_EQ(encode_image(blank_image(0x9F), 1, 1), "\0337\033[1;1H\033[0;97;44;5m \0338\033[0m");
}

TEST(EncodeImage, WritesColoursOnlyWhereTheyChange) {
  ScreenImage image = blank_image(0x1F);
  const unsigned char cells[] = {'A', 0x1F, 'B', 0x1F, 0xC9, 0x9C, 'D', 0x1C, 'E', 0x1F, 'F', 0x4F};
  std::copy(std::begin(cells), std::end(cells), image.begin());
  // Each sequence names only what differs from the cell before. A and B share 0x1F, so nothing
  // stands between them. 0x9C changes the foreground and turns blink on, 0x1C only turns blink off
  // (25), 0x1F changes only the foreground and 0x4F only the background.
  EXPECT_EQ(encode_image(image, 1, 6),
            "\0337\033[1;1H\033[0;97;44mAB\033[91;5m╔\033[25mD\033[97mE\033[41mF\0338\033[0m");
  // Black on black is a colour like any other, changed from as the others are.
  ScreenImage dark = blank_image(0x00);
  dark[2] = 'B';
  dark[3] = 0x07;
  // The first cell's colours are written in full although its attribute is 0, so 0 cannot serve as
  // a mark for "no colour set yet". The second cell changes only its foreground, from 30 to 37.
  EXPECT_EQ(encode_image(dark, 1, 2), "\0337\033[1;1H\033[0;30;40m \033[37mB\0338\033[0m");
}

TEST(EncodeImage, ClipsToASmallTerminal) {
  ScreenImage image = blank_image(0x07);
  image[2 * 80] = 'x';  // row 2, column 1
  // Three cells from each of two rows. Row 2 needs a cursor move of its own because the clipped
  // row 1 ends in mid-picture, while the colour carries over from row 1 and is not repeated.
  EXPECT_EQ(encode_image(image, 2, 3), "\0337\033[1;1H\033[0;37;40m   \033[2;1Hx  \0338\033[0m");
}

TEST(EncodeImage, FullFrameHasEveryRowAndCell) {
  // The terminal is larger than the picture, so the picture's own 25 rows and 80 columns set the
  // limits.
  const std::string frame = encode_image(blank_image(0x0F), 50, 200);
  EXPECT_NE(frame.find("\033[25;1H"), std::string::npos);
  EXPECT_EQ(frame.find("\033[26;1H"), std::string::npos);
  // 2000 blanks, and nothing else but the escape sequences.
  std::size_t blanks = 0;
  // The escape sequences contain no blanks, so each blank counted is a cell: 25 * 80 = 2000.
  for (char c : frame)
    blanks += c == ' ';
  EXPECT_EQ(blanks, 2000u);
}

// A well-formed picture, which the death test below also uses as its starting point. Each row is
// 80 characters, not bytes: the frame characters take three bytes each in UTF-8. Marks in the
// first and the last cell show up an image that is shifted or cut short.
const char* const TEXT[25] = {
    "╔═ A ═╗                                                                         ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                               ▓",
};
// One letter for each cell of TEXT, in the same place. The W in the first row falls on the letter
// A, and the last f on the shaded cell in the bottom corner.
const char* const COLOURS[25] = {
    "fffWfffbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbf",
};

TEST(MakeImage, TurnsTextAndColourRowsIntoCells) {
  // The legend gives each colour letter its attribute byte. The same letters must be in the death
  // test's legend, as it uses the same rows.
  const ScreenImage image = make_image(TEXT, COLOURS, {{'f', 0x0F}, {'b', 0x1F}, {'W', 0x1E}});
  const unsigned char first_row[] = {0xC9, 0x0F, 0xCD, 0x0F, ' ',  0x0F, 'A', 0x1E,
                                     ' ',  0x0F, 0xCD, 0x0F, 0xBB, 0x0F, ' ', 0x1F};
  EXPECT_TRUE(std::equal(std::begin(first_row), std::end(first_row), image.begin()));
  // The last cell starts at 2 * (25 * 80 - 1) = 3998, with its character first and its attribute
  // at 3999.
  EXPECT_EQ(image[3998], 0xB2);
  EXPECT_EQ(image[3999], 0x0F);
}

// Text goes as far as its row does, the last column included, and never on into the next row;
// a character outside code page 437 shows as "?", and each cell keeps its colour unless one is
// given.
TEST(PutText, WritesUpToTheRowsLastColumn) {
  ScreenImage image{};
  // Offset 321 is the attribute of row 3, column 1: 2 * (2 * 80) + 1. The value is set beforehand
  // so that a later write without a colour can be seen to keep it.
  image[321] = 0x4E;
  // Rows and columns count from 1. The text has four characters but only columns 78 to 80 are
  // left, so "c" is dropped. The euro sign's three bytes fill one cell. The literal is split
  // because "bc" would otherwise be read as more digits of the \xac escape.
  put_text(image, 1, 78,
           "a\xe2\x82\xac"
           "bc",
           0x1F);
  put_text(image, 3, 1, "\xe2\x95\x94");
  // The two zeros at the end are row 2's first cell, still as the image was initialised.
  const unsigned char row_end[] = {'a', 0x1F, '?', 0x1F, 'b', 0x1F, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(row_end), std::end(row_end), image.begin() + 2 * 77))
      << "nothing past the row's end, in the next row's first cell";
  EXPECT_EQ(image[320], 0xC9);
  EXPECT_EQ(image[321], 0x4E) << "no colour given: the cell's stays";
  // Each character of two and four bytes is one cell: é, then 😀 outside code page 437.
  put_text(image, 5, 1, "\xc3\xa9\xf0\x9f\x98\x80y");
  // The attributes are 0 because the image started zeroed and no colour was given. The last zero
  // pair shows that the extra bytes of é and the emoji took up no cells.
  const unsigned char row_start[] = {0x82, 0, '?', 0, 'y', 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(row_start), std::end(row_start), image.begin() + 2 * 4 * 80));
  // Colour 0, black on black, is a colour given.
  put_text(image, 1, 78, "a", 0);
  // This cell held 0x1F from the first call, so 0 here means the attribute was really written and
  // not taken for a missing colour.
  EXPECT_EQ(image[2 * 77 + 1], 0);
}

// Each flaw of a picture's rows ends the program, naming the row and the flaw.
TEST(MakeImageDeathTest, RefusesAFlawedRow) {
  // 79 blanks and the euro sign make exactly 80 characters, so the row passes the length check and
  // fails only for its last character.
  const std::string euro_row = std::string(79, ' ') + "€";  // not in code page 437
  // The right length on purpose, so that the legend check and not the length check is what refuses
  // it.
  const std::string unknown_letters(80, 'x');
  const struct {
    int row;  // 0-based
    // A null text or colours leaves the good row in place, so each case has a single flaw.
    const char* text;
    const char* colours;
    // EXPECT_DEATH matches this as a regular expression against what the dying process writes to
    // standard error. The message counts rows from 1, so index 3 is reported as row 4.
    const char* message;
  } flaws[] = {
      {3, "too short", nullptr, "row 4: text row is shorter than 80 characters"},
      {5, euro_row.c_str(), nullptr, "row 6: character outside code page 437"},
      {7, nullptr, "bbbb", "row 8: colour row is not 80 letters"},
      {9, nullptr, unknown_letters.c_str(), "row 10: colour letter not in the legend"},
  };
  for (const auto& flaw : flaws) {
    // Fresh pointer arrays for each case keep one case's flaw out of the next, and the shared rows
    // stay untouched.
    const char* text[25];
    const char* colours[25];
    std::copy(std::begin(TEXT), std::end(TEXT), text);
    std::copy(std::begin(COLOURS), std::end(COLOURS), colours);
    if (flaw.text != nullptr) text[flaw.row] = flaw.text;
    if (flaw.colours != nullptr) colours[flaw.row] = flaw.colours;
    // The call runs in a child process, so the program's end there leaves this loop free to go on
    // to the next flaw.
    EXPECT_DEATH(make_image(text, colours, {{'f', 0x0F}, {'b', 0x1F}, {'W', 0x1E}}), flaw.message);
  }
}

}  // namespace

namespace {

// A picture made on the stack and shown from there: each call's temporary stands where the
// last one stood.
__attribute__((noinline)) void show_a_temporary(const char* text) {
  ScreenImage picture{};
  for (std::size_t i = 0; i < picture.size(); i += 2) {
    picture[i] = ' ';
    picture[i + 1] = 0x07;
  }
  // One attribute covers the whole text, so the encoder puts no escape sequence between its
  // letters and a test can search the output for the text in one piece.
  put_text(picture, 10, 30, text, 0x1F);
  show_image(picture);
}

// What show_image() writes while standard output is a pipe.
std::string shown_by(const std::function<void()>& draw) {
  // Nothing reads the pipe until draw() has returned, so its output has to fit in the pipe's
  // buffer or the write would block for good. Nothing flushes stdio here either: draw() must have
  // put its bytes out by itself.
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_ends[1], STDOUT_FILENO);
  draw();
  // Putting standard output back also closes the copy of the pipe's write end that stood there.
  // With the close of pipe_ends[1] below, no writer is left, and without both steps the read loop
  // would never see the end of the data.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(pipe_ends[1]);
  std::string bytes;
  char chunk[4096];
  // read() gives 0 at the end of the data and -1 on an error, and either one ends the loop.
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  return bytes;
}

}  // namespace

// A picture shown from a temporary is the one drawn, even where an earlier temporary stood.
TEST(ShowImage, DrawsEachTemporaryAsItIs) {
  // The two calls follow each other so that the second picture is likely to lie at the same
  // address as the first. Code that kept the first picture's address and took an equal address for
  // an unchanged picture would fail here.
  const std::string first = shown_by([] { show_a_temporary("FIRST PAGE"); });
  const std::string second = shown_by([] { show_a_temporary("SECOND PAGE"); });
  EXPECT_NE(first.find("FIRST PAGE"), std::string::npos);
  EXPECT_NE(second.find("SECOND PAGE"), std::string::npos);
  EXPECT_EQ(second.find("FIRST PAGE"), std::string::npos) << "an old picture's bytes";
}
