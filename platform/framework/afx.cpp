#include "platform/framework/afx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void AfxTrace(const char* format, ...)
{
    // Debugger output has no place in a normal run; VELOR_TRACE turns it on for diagnosis.
    static const bool enabled = std::getenv("VELOR_TRACE") != nullptr;
    if (!enabled || !format)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
