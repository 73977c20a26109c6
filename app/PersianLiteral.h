// Persian texts that this program writes itself, kept in the source as UTF-16 and turned into
// the Persian font's code in display order, as every window of the program draws it.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/wintypes.h"

CString PersianLiteral(const WCHAR* text);

// A Persian text with one "%s" that takes a name: the text around the name is turned as above
// and the name is put in its place as it is, so that a Latin name reads as written. Empty for
// an empty format; a format without "%s" is the literal alone.
CString PersianLiteralWithName(const WCHAR* format, const CString& name);
