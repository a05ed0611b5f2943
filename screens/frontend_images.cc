/*
 * Builds the menu in its two pausing states and the start-up question as finished 25 by 80
 * screens. Each starts as two drawings of the same shape, one of glyphs and one of colour letters,
 * which make_image() joins through PICTURE_COLOURS; the menu then gets its state word written over
 * five cells by put_text(). All of this is constant evaluation, so a drawing that no longer fits
 * its checks stops the build. The results are read-only and can go to show_image(), which keeps a
 * copy for redraws. The drawings stay private to the file, and the three pictures are what
 * images.h declares.
 */
#include "screens/images.h"

#include "screens/colours.h"

#include <string_view>

#include "common/build_info.h"

// The front end's pictures as they look on the screen, each with a map of its colours.

namespace {

// clang-format off
constexpr const char* MENU_TEXT[25] = {
    "                                                                                ",
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓╔═════════════════════════MARSEAL FUNCTIONS══════════════════════════╗▓▓▓▓║",
    "║▓▓▓▓║Message Editor                                Check Spelling        ║▓▓▓▓║",
    "║▓▓▓▓║Decrypt/Reply to a Message                    Encrypt a Message     ║▓▓▓▓║",
    "║▓▓▓▓║Sign & Encrypt Message                                              ║▓▓▓▓║",
    "║▓▓▓▓║Add a Public Key to PUBRING.PGP               Quit & Save Message   ║▓▓▓▓║",
    "║▓▓▓▓║Post a Public Key from PUBRING.PGP            Kill Message & Exit   ║▓▓▓▓║",
    "║▓▓▓▓║1 Sign a Message                              2 Screen Pausing:OFF  ║▓▓▓▓║",
    "║▓▓▓▓╚════════════════════════════════════════════════════════════════════╝▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓┌──────────────────────────────┐▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓│           MARSEAL            │▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓│The PGP Interface for Kestrion│▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓│          Version 1.7         │▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓│                              │▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓└──────────────────────────────┘▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "║▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "                                                                                ",
    "                                                                                ",
};

// One letter per cell of MENU_TEXT, so a label that moves or changes length needs its letters
// moved here too. In rows 6 to 10 the R in column 7 marks the hot letter of the left entry and the
// R in column 53 that of the right one; row 8 has no right entry and so no second R. Row 11 marks
// two cells at each place, the digit and the blank after it. Its Y cells, columns 70 to 74, belong
// to the state word.
constexpr const char* MENU_COLOURS[25] = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwy",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwy",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccb",
    "bccccggggggggggggggggggggggggggWWWWWWWWWWWWWWWWWgggggggggggggggggggggggggggccccb",
    "bccccgRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRWWWWWWWWWWWWWWWWWWWWWgccccb",
    "bccccgRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRWWWWWWWWWWWWWWWWWWWWWgccccb",
    "bccccgRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWgccccb",
    "bccccgRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRWWWWWWWWWWWWWWWWWWWWWgccccb",
    "bccccgRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRWWWWWWWWWWWWWWWWWWWWWgccccb",
    "bccccgRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRWWWWWWWWWWWWWWWYYYYYgccccb",
    "bccccggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggccccb",
    "bccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccb",
    "bccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccb",
    "bccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccb",
    "bccccccccccccccccccccccggggggggggggggggggggggggggggggggccccccccccccccccccccccccb",
    "bccccccccccccccccccccccgYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYgccccccccccccccccccccccccb",
    "bccccccccccccccccccccccgYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYgccccccccccccccccccccccccb",
    "bccccccccccccccccccccccgYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYgccccccccccccccccccccccccb",
    "bccccccccccccccccccccccgYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYgccccccccccccccccccccccccb",
    "bccccccccccccccccccccccggggggggggggggggggggggggggggggggccccccccccccccccccccccccb",
    "bccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwy",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwy",
};
// clang-format on

// The state word stands after "2 Screen Pausing:" in row 11, in five cells.
constexpr int STATE_ROW = 11;
// Rows and columns count from 1, hence the -1 for the array index. The column is looked up in the
// drawing, so it follows the label if that moves. It counts characters, not bytes: 69 cells stand
// before the state word, but the six frame and shade glyphs among them take three bytes each in
// UTF-8, which makes 81 bytes.
constexpr int STATE_COLUMN = column_after(MENU_TEXT[STATE_ROW - 1], "Screen Pausing:");
// Pins the column to the Y cells of the colour map's row 11, which do not follow the label by
// themselves. With "2" in column 53, "Screen Pausing:" fills columns 55 to 69, and the word starts
// in 70. Whoever moves the label must move those colour letters and this number together.
static_assert(STATE_COLUMN == 70);
// The banner shows the build's version: the picture and --version cannot tell two stories.
static_assert(std::string_view(MENU_TEXT[18]).find("Version " MARSEAL_VERSION " ") !=
              std::string_view::npos);

// The parameter type sets the length of the word: five characters and the end mark. A literal of
// another length, such as "ON" with its three bytes, does not bind and fails to compile. The words
// are therefore padded with blanks to the full width of the field.
constexpr ScreenImage menu_image(const char (&state)[6]) {
  // The drawing already says "OFF  " in the state cells, so this is a complete picture even before
  // the word is written.
  ScreenImage image = make_image(MENU_TEXT, MENU_COLOURS, PICTURE_COLOURS);
  // Goes after make_image(), as it writes over cells of the finished picture. All five cells, 70
  // to 74, are replaced: "ON   " covers the whole of "OFF  ", where an unpadded "ON" would leave
  // the second F standing and read "ONF". The frame in column 75 is not reached.
  put_text(image, STATE_ROW, STATE_COLUMN, state);
  // Returned by value, so the two menu pictures have cells of their own and neither changes with
  // the other.
  return image;
}

// clang-format off
constexpr const char* QUESTION_TEXT[25] = {
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                         ┌─────────────────────────┐                            ",
    "                         │ MARSEAL   [Y]es or [N]o │                            ",
    "                         └─────────────────────────┘                            ",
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
};

// The letters other than w form a block of three rows by 27 columns, rows 7 to 9 and columns 26 to
// 52, exactly under the box in QUESTION_TEXT. R and W both have a blue background, so these 81
// cells show as a blue panel on black; a box that is widened or moved needs the block changed with
// it. Inside the frame all letters are W, the bracketed Y and N included.
constexpr const char* QUESTION_COLOURS[25] = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwRRRRRRRRRRRRRRRRRRRRRRRRRRRwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwRWWWWWWWWWWWWWWWWWWWWWWWWWRwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwRRRRRRRRRRRRRRRRRRRRRRRRRRRwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};
// clang-format on

}  // namespace

// Built by the compiler: nothing of the pictures is left to do when the program starts.
constinit const ScreenImage MENU_PAUSING_OFF = menu_image("OFF  ");
// Differs from MENU_PAUSING_OFF in the state word alone, since both come from the same drawings;
// an edit to the menu reaches both.
constinit const ScreenImage MENU_PAUSING_ON = menu_image("ON   ");
// No text is put in afterwards, so make_image() is enough. The name gets its external linkage from
// the extern declaration in images.h: without that include a const object at namespace scope would
// be local to this file, and other files could not link to it.
constinit const ScreenImage START_QUESTION =
    make_image(QUESTION_TEXT, QUESTION_COLOURS, PICTURE_COLOURS);
