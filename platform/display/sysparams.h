// SystemParametersInfo, for what the program asks of it: the work area of the screen (the part
// that panels and docks leave free), where its windows and alerts are placed.
#pragma once

#include "platform/win/winuser.h"

#define SPI_GETWORKAREA 0x0030

// SPI_GETWORKAREA fills the RECT at `param`: on the SDL2 backend the usable bounds of the first
// display, headless the screen (or what SetHeadlessWorkArea gave). Other actions fail with
// ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID param, UINT winIni);
#define SystemParametersInfo SystemParametersInfoA

namespace velor::platform {

// The headless work area (tests: a panel along one edge). An empty rectangle goes back to the
// whole screen.
void SetHeadlessWorkArea(const RECT& area);

}  // namespace velor::platform
