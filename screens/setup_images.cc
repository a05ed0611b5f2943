/*
 * Builds the setup program's two full-screen pages, the introduction and the closing page, as
 * constants. Each page is a pair of 25-row drawings, glyphs and colour letters, joined cell by
 * cell through the shared PICTURE_COLOURS, so one letter means the same colour here as in the
 * front end's pictures. Nothing is filled in later by this code: names, version and example paths
 * are part of the drawings. The drawings are private to the file; the two finished pages are
 * reached through images.h and have the type that show_image() takes, which copies the picture it
 * is given.
 */
#include "screens/images.h"

#include "screens/colours.h"

// The setup program's pictures as they look on the screen, each with a map of its colours.

namespace {

// clang-format off
constexpr const char* INTRODUCTION_TEXT[25] = {
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                               MARSEAL SETUP                                  ║",
    "║                                Version 1.0                                   ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║   You will be asked to enter the following information.                      ║",
    "║   Path to the text editor you use with Kestrion.                             ║",
    "║   If you use TED.COM  as your text editor and it resides in your Kestrion    ║",
    "║   Directory off of your root directory on Drive C,                           ║",
    R"(║   you would enter  C:\KESTRION\TED                                           ║)",
    "║                                                                              ║",
    "║   You will also be asked for:                                                ║",
    "║                                                                              ║",
    "║   Path to your SpellChecker, if you don't use a spellchecker enter NOS.      ║",
    "║   Path to PGP                                                                ║",
    "║   Path to PUBRING.PGP usually in your PGP directory.                         ║",
    "║                                                                              ║",
    "║   If you don't know any or part of this information, Press E to exit now.    ║",
    "║                                                                              ║",
    "║                  PRESS [E] to exit any key to continue                       ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "                                                                                ",
    "                                                                                ",
};

// Must keep step with INTRODUCTION_TEXT cell for cell; rewording a line there usually means moving
// a run of letters here. The runs follow the words: in row 3 the 13 R cells, columns 33 to 45, lie
// under "MARSEAL SETUP", and in row 11 the 15 G cells, columns 22 to 36, lie under the example
// path. In row 15 the Y run colours "Path to your SpellChecker" and the G run, columns 70 to 72,
// the answer NOS. Rows 1, 24 and 25 lie outside the frame and are w throughout.
constexpr const char* INTRODUCTION_COLOURS[25] = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRRRRRRRRRRRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRRRRRRRRRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWGGGGGGGGGGGGGGGWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWYYYYYYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWGGGWWWWWWWY",
    "YWWWYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWYYYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWRWWWWWWWWWWRRRRRRRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};

// The frame fills rows 4 to 24 here, not rows 2 to 23 as in the introduction, so row numbers do
// not carry over from one page to the other. The example with a path is a raw string, as in the
// introduction: in an ordinary literal the backslash before K would start an escape sequence
// instead of standing for itself, and the row would lose a cell. A row added inside the frame has
// to take the place of another, for the array holds 25 and one more does not compile; a missing
// one would leave a null pointer at the end.
constexpr const char* CLOSING_TEXT[25] = {
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                               MARSEAL SETUP                                  ║",
    "║                                Version 1.0                                   ║",
    "║                                                                              ║",
    "║   MARSEAL.BAT has been created. To finish installing MARSEAL,                ║",
    "║   set it up as the message editor in Kestrion's own setup menu:              ║",
    "║   1. Start Kestrion and press F2 to open its Setup menu.                     ║",
    "║   2. In External Editor enter the path of MARSEAL.BAT, a blank and @F.       ║",
    "║      (@F stands for the reply file.) With MARSEAL.BAT in the                 ║",
    "║      Kestrion directory on drive C you would enter:                          ║",
    R"(║         C:\KESTRION\MARSEAL.BAT @F                                           ║)",
    "║   3. Set Swap on Shell from No to Yes, so that Kestrion swaps itself         ║",
    "║      out of memory when it shells to the message editor.                     ║",
    "║   4. Press Esc and choose Save Configuration to keep the settings.           ║",
    "║   Unix readers: give the launcher as the editor (tin: add %F after it):      ║",
    "║                                                                              ║",
    "║   Now your setup and ready to start sending and recieving encrypted          ║",
    "║   messages quickly and easily.                                               ║",
    "║                                                                              ║",
    "║   Refer to MARSEAL.DOC for full instructions on how to use MARSEAL.          ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "                                                                                ",
};

// Uses letters the introduction does not: C for the keys F2 and Esc, M for the example launcher, y
// for rows 1 and 2 and m for row 25. Those three rows are blank in the text, so just their black
// background shows. In row 14 the M run begins in column 5, six cells before the path, which
// starts in column 11; M and W share the blue background, so the blanks look the same either way.
// Menu names such as "External Editor" are Y, and things to type, such as @F, are G. A reworded
// step needs its run moved along with it.
constexpr const char* CLOSING_COLOURS[25] = {
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRRRRRRRRRRRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWRRRRRRRRRRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWRRRRRRRRRRRRRRRRRRRRRRRRRRRRWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWCCWWWWWWWWWWWWWYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWGGGGGGGGGGGWWWWWWWWWWWWWWGGWWWWWWWWY",
    "YWWWWWWWGGWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWGGGGGGGGGGGWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWYYYYYYYYYYYYYWWWWWWGGWWWWGGGWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWCCCWWWWWWWWWWWWYYYYYYYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YWWWWWWWWWWWWYYYYYYYYYYYYWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWY",
    "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY",
    "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
};
// clang-format on

}  // namespace

// constinit makes the build fail if the picture could not be computed by the compiler, for example
// after a change that needs work at run time. It also means that the page is complete before any
// code runs, so even the initialisation of a global in another file may read it, in whatever order
// the files are initialised.
constinit const ScreenImage SETUP_INTRODUCTION =
    make_image(INTRODUCTION_TEXT, INTRODUCTION_COLOURS, PICTURE_COLOURS);
// The text and colour arrays have the same type, so the compiler cannot tell if they are swapped
// or if the introduction's map is given by mistake: the text comes first, then its own map, then
// the legend. The extern declaration in images.h gives this constant its external linkage, so the
// include at the top is needed even though nothing else here uses it.
constinit const ScreenImage SETUP_CLOSING_PAGE =
    make_image(CLOSING_TEXT, CLOSING_COLOURS, PICTURE_COLOURS);
