// The ready-made full-screen pictures of both programs.
#pragma once

#include "common/screen_image.h"

// The menu, with "OFF" or "ON" as the screen-pausing state.
extern const ScreenImage MENU_PAUSING_OFF;
extern const ScreenImage MENU_PAUSING_ON;
// The start-up question: does the user want the menu for this message?
extern const ScreenImage START_QUESTION;
// The setup program's introduction and its closing page.
extern const ScreenImage SETUP_INTRODUCTION;
extern const ScreenImage SETUP_CLOSING_PAGE;
