// What the letters of the pictures' colour maps stand for: one meaning each, in every picture.
#pragma once

#include "common/screen_image.h"

inline constexpr ColourLegend PICTURE_COLOURS = {
    {'w', 0x0F},  // white on black: empty rows, and all around the start-up question
    {'y', 0x0E},  // yellow on black: a menu row's last column; the rows above the closing page
    {'m', 0x0D},  // light magenta on black: the row below the closing page
    {'b', 0x09},  // light blue on black: the menu's outer double frame
    {'c', 0x0B},  // light cyan on black: the shade between the menu's frames
    {'g', 0x1A},  // light green on blue: the frames of the menu's inner boxes
    {'G', 0x1A},  // light green on blue: values to enter, on the setup pages
    {'W', 0x1F},  // white on blue: labels, titles, text
    {'R', 0x1C},  // light red on blue: hot keys and keys to press; the question's frame
    {'Y', 0x1E},  // yellow on blue: the pausing state, the banner; the setup pages' frame
    {'C', 0x1B},  // light cyan on blue: the mail reader's key names
    {'M', 0x1D},  // light magenta on blue: the example launcher
};
