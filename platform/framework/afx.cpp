#include "platform/framework/afx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

void AfxTrace(const char* format, ...)
{
    // Debugger output has no place in a normal run; VELOR_TRACE turns it on for diagnosis.
    static const bool enabled = std::getenv("VELOR_TRACE") != nullptr;
    if (!enabled || !format)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        OutputDebugStringA(text.data());
    }
    va_end(again);
}
