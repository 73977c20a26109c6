// How conversation names and texts are written into the files that people read and into paths:
// the daily logs and the plain-text copy of a saved conversation are UTF-8, the system's code
// page; the names that become parts of paths are made safe first.
#pragma once

#include "platform/framework/afx.h"

#include <string>

// A name (user, partner or room title, Windows-1256) made fit to be one component of a path:
// UTF-8, no separators or control characters, never "." or ".." nor hidden (a leading dot
// becomes '_'), never empty, at most kMaxPathNameBytes bytes. With `foldCase`, ASCII letters
// are lowered, so a partner's lines land in one file whatever case the name arrives in.
enum class NameCase { Keep, Fold };
constexpr size_t kMaxPathNameBytes = 64;
CString PathSafeName(const CString& name, NameCase nameCase);

// A message text as people read it, in UTF-8: Persian text (language flag 0) is font code in
// display order and is read back to its logical characters; English text is Windows-1256 as
// typed. A line break inside the text becomes a blank and other control characters U+FFFD, so
// every message stays one line of its file and no text can forge a line of its own.
std::string ReadableText(const CString& text, int languageFlag);

// A name as people read it (Windows-1256 to UTF-8), with control characters replaced as above.
std::string ReadableName(const CString& name);

// The line "speaker;text\r\n" of a daily log or of a saved conversation's text file.
std::string ReadableLine(const CString& speaker, const CString& text, int languageFlag);
