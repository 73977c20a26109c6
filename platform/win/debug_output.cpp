/*
 * Writes debug text to stderr, only when VELOR_TRACE is set.
 */
#include "platform/win/winbase.h"

#include <cstdio>
#include <cstdlib>

void OutputDebugStringA(LPCSTR text)
{
    static const bool enabled = std::getenv("VELOR_TRACE") != nullptr;
    if (enabled && text)
        std::fputs(text, stderr);
}
