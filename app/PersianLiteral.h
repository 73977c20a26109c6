// Persian texts that this program writes itself, kept in the source as UTF-16 and turned into
// the Persian font's code in display order, as every window of the program draws it.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/wintypes.h"

CString PersianLiteral(const WCHAR* text);
