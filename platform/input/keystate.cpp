// GetKeyState's per-thread record of which keys are down.
#include "platform/input/keystate.h"

#include <algorithm>
#include <iterator>

namespace {
// Each thread keeps its own table, indexed by virtual key 0..255, so a key noted on one thread
// never reads as down on another.
thread_local bool t_keyDown[256] = {};
}

void velor::input::NoteKeyMessage(UINT message, WPARAM key)
{
    // Keys above 0xFF have no slot and are dropped; messages other than the four key messages
    // leave the table unchanged.
    if (key > 0xFF)
        return;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        t_keyDown[key] = true;
    else if (message == WM_KEYUP || message == WM_SYSKEYUP)
        t_keyDown[key] = false;
}

void velor::input::ResetKeyState()
{
    std::fill(std::begin(t_keyDown), std::end(t_keyDown), false);
}

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF)
        return 0;
    // A down key reads as negative (bit 15 only); no toggle bit is ever set.
    return t_keyDown[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
}
