// Puts a picture on the terminal.
#pragma once

#include "common/screen_image.h"

// Clears the screen and shows all 2000 cells of `image` on rows 1-25 in one write, clipped to
// the terminal, the cursor hidden and left in row 1, column 1; drawn again when the terminal is
// resized while a key is awaited, from a copy: `image` may be a temporary.
void show_image(const ScreenImage& image);
