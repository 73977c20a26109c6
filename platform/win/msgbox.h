// The headless message box: records every box shown and answers from a script. A box that no
// answer was scripted for fails the running test at once (see UnscriptedMessageBoxHandler).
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
// support sets it to fail the current test; the default aborts the process with a message.
void SetUnscriptedMessageBoxHandler(std::function<int(const ShownMessageBox&)> handler);

}  // namespace velor::platform
