// Where Persian text meets the desktop: the system clipboard and the keyboard.
//   - Clipboard: the text of the "Iran System" face (font code in display order) goes out as
//     logical Unicode and comes in narrowed to Windows-1256, put in display order and joined,
//     through the Persian text routines. CFarsiEdit's own copies are Windows-1256 in reading
//     order (kCp1256ClipboardCodec): they go out widened, with Persian letters and the digits the
//     edit shows, and come in narrowed. Text of Latin letters only goes and comes as it is.
//   - Keyboard: a CFarsiEdit types by key position: each key types the letter that the standard
//     Persian keyboard has there, whatever the desktop's layout, as the key of CFarsiEdit that
//     types that letter. Its Latin mode types what the desktop's layout says.
// InstallPersianInput sets both up (start-up, once the font code is installed);
// UninstallPersianInput takes them away again (tests).
#pragma once

#include "platform/framework/cstring.h"

#include <string>
#include <string_view>

void InstallPersianInput();
void UninstallPersianInput();

// The clipboard's two roads for the font code, one line at a time (CR LF kept).
std::u16string PersianClipboardText(const CString& fontCode);
CString PersianTextFromClipboard(const std::u16string& text);

// CFarsiEdit's clipboard text (Windows-1256, reading order) as other programs get it.
std::u16string Cp1256ClipboardText(std::string_view cp1256);
