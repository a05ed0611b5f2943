#include "screens/images.h"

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

constexpr ColourLegend MENU_LEGEND = {
    {'w', 0x0F},  // white on black: empty rows
    {'y', 0x0E},  // yellow on black: the last column of the empty rows
    {'b', 0x09},  // light blue on black: the outer double frame
    {'c', 0x0B},  // light cyan on black: the shade between the frames
    {'g', 0x1A},  // light green on blue: the frames of the inner boxes
    {'W', 0x1F},  // white on blue: labels and the box title
    {'R', 0x1C},  // light red on blue: hot keys
    {'Y', 0x1E},  // yellow on blue: the pausing state and the banner
};

// The state word of "2 Screen Pausing:" stands in row 11, columns 70 to 74.
constexpr int STATE_ROW = 11, STATE_COLUMN = 70;

constexpr ScreenImage menu_image(const char (&state)[6]) {
  ScreenImage image = make_image(MENU_TEXT, MENU_COLOURS, MENU_LEGEND);
  for (int i = 0; i < 5; ++i) {
    const int cell = (STATE_ROW - 1) * SCREEN_COLUMNS + (STATE_COLUMN - 1) + i;
    image[static_cast<std::size_t>(2 * cell)] = static_cast<unsigned char>(state[i]);
  }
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

constexpr ColourLegend QUESTION_LEGEND = {
    {'w', 0x0F},  // white on black: everything outside the box
    {'R', 0x1C},  // light red on blue: the box's frame
    {'W', 0x1F},  // white on blue: the question
};

}  // namespace

// Built by the compiler: nothing of the pictures is left to do when the program starts.
constinit const ScreenImage MENU_PAUSING_OFF = menu_image("OFF  ");
constinit const ScreenImage MENU_PAUSING_ON = menu_image("ON   ");
constinit const ScreenImage START_QUESTION =
    make_image(QUESTION_TEXT, QUESTION_COLOURS, QUESTION_LEGEND);
