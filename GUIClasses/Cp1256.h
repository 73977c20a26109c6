// Windows-1256, the 8-bit code of received Persian text, against the Unicode text of other
// programs (the system clipboard). Every byte has its character and every character of the code
// page gives its byte back; the Persian letters and digits that the code page lacks give the
// nearest it has, so text from a Persian keyboard never turns into question marks.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/wintypes.h"

#include <string>
#include <string_view>

// The character of a Windows-1256 byte.
WCHAR WidenCp1256Byte(BYTE b);

// The byte from 0x80 up whose character is `c`, or 0 when no such byte has it (a direct lookup).
BYTE Cp1256HighByteOf(char32_t c);

// The Windows-1256 byte of one character: its own when the code page has it; for farsi yeh
// (U+06CC) yeh, for heh with yeh above and ae (U+06C0, U+06D5) heh, for Persian and Arabic-Indic
// digits the ASCII digits, for the Arabic percent, decimal and thousands signs '%', '.' and ',',
// for a presentation form the letter it is a form of; '?' for anything else. A lam-alef
// ligature is two letters and so narrows through NarrowToCp1256 only (here it gives '?').
BYTE NarrowCp1256Char(char32_t c);

// Narrows UTF-16 text (surrogate pairs are one character, a lone surrogate '?'); a byte-order
// mark is dropped and a lam-alef ligature gives lam and alef.
CString NarrowToCp1256(std::u16string_view text);

// Widens Windows-1256 text, byte by byte.
std::u16string WidenCp1256(std::string_view text);

// The clipboard codec of Windows-1256 text in reading order (what CFarsiEdit copies and pastes):
// the name under which InstallPersianInput registers it.
inline constexpr const char* kCp1256ClipboardCodec = "Windows-1256";
