// A one-shot hook on window creation, for the framework: it must attach its C++ object to a
// window of any class before the window's first message, so that the object sees WM_NCCREATE
// and WM_CREATE too.
#pragma once

#include "platform/win/wintypes.h"

namespace velor::platform {

using WindowCreateHook = void (*)(HWND hwnd, void* context);

// The next window that CreateWindowEx makes on this thread is handed to `hook` once its handle
// exists and before WM_NCCREATE; the hook is cleared before it runs. A null hook clears it.
void HookNextWindowCreate(WindowCreateHook hook, void* context);

}  // namespace velor::platform
