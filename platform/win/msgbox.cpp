// The headless message box: answers come from a script; every box is recorded.
#include "platform/win/msgbox.h"
#include "platform/win/winuser.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

using namespace velor::platform;

namespace {

struct MessageBoxState {
    std::mutex lock;
    std::deque<int> answers;
    std::vector<ShownMessageBox> shown;
    std::function<int(const ShownMessageBox&)> unscripted;
};

MessageBoxState& State()
{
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

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    ShownMessageBox box{owner, text ? text : "", caption ? caption : "Error", type, 0};
    std::function<int(const ShownMessageBox&)> handler;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        if (!State().answers.empty()) {
            box.answer = State().answers.front();
            State().answers.pop_front();
            scripted = true;
        } else {
            handler = State().unscripted;
        }
    }
    if (!scripted) {
        if (!handler) {
            std::fprintf(stderr, "Unscripted message box: caption \"%s\", text \"%s\"\n",
                         box.caption.c_str(), box.text.c_str());
            std::abort();
        }
        box.answer = handler(box);
    }
    std::lock_guard<std::mutex> guard(State().lock);
    State().shown.push_back(box);
    return box.answer;
}
