// The ready-made full-screen pictures of both programs.
#pragma once

#include "common/screen_image.h"

// The menu, with "OFF" or "ON" as the screen-pausing state.
extern const ScreenImage IMAGEOFF;
extern const ScreenImage IMAGEON;
// The start-up question.
extern const ScreenImage IMAGECHOICE;
// The setup program's introduction and closing page.
extern const ScreenImage IMAGEINFO;
extern const ScreenImage IMAGEAFT;
