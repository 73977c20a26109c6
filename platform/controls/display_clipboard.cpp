// The clipboard follows the display: the system's (SDL's) while the SDL2 backend is on, the
// process's own otherwise.
#include "platform/controls/internal.h"

namespace velor::controls {

namespace {

void DisplayChanged(bool sdl)
{
    if (!sdl) {
        SetClipboardBackend({});
        return;
    }
    SetClipboardBackend({[](const std::string& text) { velor::platform::SetDisplayClipboardText(text); },
                         [](std::string* text) { return velor::platform::GetDisplayClipboardText(text); }});
}

}  // namespace

void detail::InstallDisplayClipboard()
{
    velor::platform::SetDisplayChangedHook(&DisplayChanged);
    if (velor::platform::UsingSdlDisplay())
        DisplayChanged(true);
}

}  // namespace velor::controls
