// Keyboard accelerators: tables loaded from the ACCELERATORS resources (or made from entries) and
// applied to the messages a loop takes, before TranslateMessage and DispatchMessage.
#pragma once

#include "platform/res/resource.h"
#include "platform/win/winuser.h"

struct ACCEL {
    BYTE fVirt;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
    WORD key;    // a virtual key with FVIRTKEY, else a character
    WORD cmd;
};
typedef ACCEL* LPACCEL;

// A table from the program's resources; null with ERROR_RESOURCE_NAME_NOT_FOUND when there is none.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Copies up to `count` entries into `entries` (all of them are counted when `entries` is null).
int CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count);
// When `msg` is a key down (WM_KEYDOWN, WM_SYSKEYDOWN) or a character (WM_CHAR, WM_SYSCHAR) that
// an entry of the table names, with exactly the entry's Shift, Ctrl and Alt held, sends
// WM_COMMAND (command id, 1 in the high word) to `hwnd` and returns TRUE; otherwise FALSE.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);

#define LoadAccelerators LoadAcceleratorsA
#define CreateAcceleratorTable CreateAcceleratorTableA
#define CopyAcceleratorTable CopyAcceleratorTableA
#define TranslateAccelerator TranslateAcceleratorA
