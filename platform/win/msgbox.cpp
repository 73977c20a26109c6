// MessageBoxA: a scripted answer, else the unscripted handler (tests), else the box's window.
#include "platform/win/msgbox.h"
#include "platform/win/winuser.h"

#include <cstdio>
#include <deque>
#include <mutex>

using namespace velor::platform;

namespace {

// Shared by every thread and guarded by lock. Scripted answers are used front first, shown grows
// until ClearMessageBoxes, and when no answer is queued unscripted is tried before window.
struct MessageBoxState {
    std::mutex lock;
    std::deque<int> answers;
    std::vector<ShownMessageBox> shown;
    std::function<int(const ShownMessageBox&)> unscripted;
    MessageBoxWindowFunction window = nullptr;
};

MessageBoxState& State()
{
    // Allocated once and never deleted, so the state outlives static destruction at program exit.
    static auto* state = new MessageBoxState;
    return *state;
}

}  // namespace

void velor::platform::ScriptMessageBoxAnswer(int answer)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().answers.push_back(answer);
}

std::vector<ShownMessageBox> velor::platform::ShownMessageBoxes()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().shown;
}

void velor::platform::ClearMessageBoxes()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().shown.clear();
    State().answers.clear();
}

void velor::platform::SetUnscriptedMessageBoxHandler(
    std::function<int(const ShownMessageBox&)> handler)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().unscripted = std::move(handler);
}

void velor::platform::SetMessageBoxWindowFunction(MessageBoxWindowFunction function)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().window = function;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // A null text becomes empty and a null caption becomes "Error". The answer starts at 0 until a
    // source fills it.
    ShownMessageBox box{owner, text ? text : "", caption ? caption : "Error", type, 0};
    std::function<int(const ShownMessageBox&)> handler;
    MessageBoxWindowFunction window = nullptr;
    bool scripted = false;
    {
        // The lock covers only the choice of source. The handler and window function are copied
        // out and run without it, so they can script or show further boxes without deadlocking on
        // this non-recursive mutex.
        std::lock_guard<std::mutex> guard(State().lock);
        if (!State().answers.empty()) {
            box.answer = State().answers.front();
            State().answers.pop_front();
            scripted = true;
        } else {
            handler = State().unscripted;
            window = State().window;
        }
    }
    if (!scripted) {
        if (handler) {
            box.answer = handler(box);
        } else if (window) {
            box.answer = window(box);
        } else {
            // Nothing can show it: the text is not lost, and no button counts as pressed.
            std::fprintf(stderr, "Message box with no window to show it: caption \"%s\", text \"%s\"\n",
                         box.caption.c_str(), box.text.c_str());
            box.answer = 0;
        }
    }
    // The box is recorded only after it is answered. A box shown from inside a handler is
    // therefore listed before the box that opened it.
    std::lock_guard<std::mutex> guard(State().lock);
    State().shown.push_back(box);
    return box.answer;
}
