// MessageBoxA: records every box shown and answers it from a test's script when there is one.
// Otherwise the box is shown as a real modal window on the display (the window is made by
// platform/controls, which installs it), and returns the button the person pressed. A test
// program sets a handler instead, which fails the running test at once: an unscripted box must
// never wait for a person in a test, and it never ends the program.
#pragma once

#include "platform/win/wintypes.h"

#include <functional>
#include <string>
#include <vector>

namespace velor::platform {

struct ShownMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
    int answer;
};

// Queues the answer for the next box shown on any thread.
void ScriptMessageBoxAnswer(int answer);
// Every box shown since the last ClearMessageBoxes, oldest first.
std::vector<ShownMessageBox> ShownMessageBoxes();
void ClearMessageBoxes();
// Called when a box is shown with no scripted answer; its result answers the box. The test
// support sets it to fail the current test; null (the default) shows the box's window.
void SetUnscriptedMessageBoxHandler(std::function<int(const ShownMessageBox&)> handler);

// Shows the box as a modal window and answers the button pressed (IDOK, IDCANCEL, IDYES, ...),
// or 0 when no button was (the window could not be made, or WM_QUIT ended the loop).
using MessageBoxWindowFunction = int (*)(const ShownMessageBox& box);
// Installed by platform/controls when it registers its classes. Without one, an unscripted box
// with no handler is written to the standard error and answers 0.
void SetMessageBoxWindowFunction(MessageBoxWindowFunction function);

}  // namespace velor::platform
