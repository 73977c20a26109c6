// The input language: the installed keyboard layouts and the thread's active one, which
// Alt+Shift asks to change (WM_INPUTLANGCHANGEREQUEST) and the default window procedure
// changes (platform/win calls ActivateKeyboardLayout for it).
#pragma once

#include "platform/win/wintypes.h"

#include <vector>

VELOR_DECLARE_HANDLE(HKL);
#define HKL_NEXT ((HKL)1)
#define HKL_PREV ((HKL)0)
#define KLF_ACTIVATE 0x00000001
#define KLF_SETFORPROCESS 0x00000100
#define INPUTLANGCHANGE_FORWARD 0x0002
#define INPUTLANGCHANGE_BACKWARD 0x0004
// The installed layouts (US English first unless a test sets others). Fills up to `count`
// entries and returns how many were written; with count 0 returns how many exist.
int GetKeyboardLayoutList(int count, HKL* list);
// Makes a layout the active one of the thread; returns the one before, or null for a layout
// that is not installed.
HKL ActivateKeyboardLayout(HKL layout, UINT flags);
HKL GetKeyboardLayout(DWORD threadId);

namespace velor::input {

// The keyboard layouts GetKeyboardLayoutList reports (tests; the first one is the default).
void SetInstalledKeyboardLayouts(const std::vector<HKL>& layouts);

}  // namespace velor::input
