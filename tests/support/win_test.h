// Test support for code on the platform layer: the common hooks every test program installs,
// a fixture that gives a test a clean thread state on the virtual clock, and windows whose
// procedure is a lambda.
#pragma once

#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <functional>

namespace velor::testing {

// Installs, once per program: an unscripted message box fails the running test and answers
// IDCANCEL; after every test the clock is real again and the message boxes are cleared.
void InstallPlatformTestHooks();
// Sets that handler again, after a test that let boxes show their windows (set the handler to
// null) is done.
void FailOnUnscriptedMessageBoxes();

// A clean message state for the test's thread, before and after the test, and a virtual clock.
class WinThreadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

using WindowHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Creates a window of the support class "VelorTestWindow" whose procedure calls `handler`
// (DefWindowProcA when the handler is empty). The handler lives until WM_NCDESTROY.
HWND CreateTestWindow(WindowHandler handler, HWND parent = nullptr, DWORD style = 0,
                      int id = 0, const char* title = "");

// A handler that records every message and passes it on to DefWindowProcA.
struct MessageLog {
    std::vector<UINT> messages;
    WindowHandler Recorder();
};

}  // namespace velor::testing
