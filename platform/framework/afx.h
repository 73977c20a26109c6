// The framework as the program includes it: the platform layer's Win32-like interface and every
// framework header. The program includes only this file.
#pragma once

#include "platform/win/windows.h"

#include "platform/framework/tchar.h"
#include "platform/framework/cstring.h"
#include "platform/framework/exception.h"
#include "platform/framework/collections.h"
#include "platform/framework/file.h"

// Windows, the application object and dialogs (added by their owners below this line).
#include "platform/framework/msgmap.h"
#include "platform/framework/wnd.h"
#include "platform/framework/winapp.h"

// Debugging aids. ASSERT is checked in debug builds; VERIFY always evaluates its expression;
// TRACE writes to standard error when VELOR_TRACE is set in the environment.
#include <cassert>
#ifndef ASSERT
#define ASSERT(e) assert(e)
#endif
#ifndef VERIFY
#ifdef NDEBUG
#define VERIFY(e) ((void)(e))
#else
#define VERIFY(e) assert(e)
#endif
#endif
void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
#ifndef TRACE
#define TRACE AfxTrace
#endif
