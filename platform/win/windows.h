// The platform layer's Win32-like interface, as the program includes it.
#pragma once

#include "platform/win/wintypes.h"
#include "platform/win/winbase.h"
#include "platform/win/winuser.h"
