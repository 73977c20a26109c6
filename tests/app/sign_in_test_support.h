// What the sign-in windows' tests share: the source folder and a pump that handles what is
// queued as the program's loop does (the pre-translate chain first, so Enter and Escape reach
// the dialogs).
#pragma once

#include "platform/framework/wnd.h"

#include <cstdlib>
#include <string>

namespace velor::test {

inline std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : ".";
}

inline void Drain()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (AfxPreTranslateMessage(&m))
            continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

}  // namespace velor::test
