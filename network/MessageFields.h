// Field helpers shared by the message classes' Parse: numbers as the C library reads them.
#pragma once

#include "platform/framework/afx.h"

#include <cstdint>
#include <string>

// The decimal number at the start of the token, as atoi reads it (leading white space, an
// optional sign, then digits; no digits read as 0), saturated at the int32 limits instead of
// overflowing.
int32_t ParseDecimal(const CString& token);

// ExtractToken, then ParseDecimal of the token.
int32_t ExtractNumber(CString& source, const char* delimiters);

// Widens Persian text in the font code (display order) to UTF-16 in reading order, for a Persian
// text message and every file offer.
std::u16string WidenFontText(const CString& text);
