// The HTML form of an English message: web addresses become links, the whole goes into a font
// element with the face and size the user chose. The form is what peers receive and expect, so
// nothing else of the text is changed (the receiving view makes it harmless).
#pragma once

#include "platform/framework/cstring.h"

// Scans the text once, left to right. "http://", "https://" (in any case) and "www." followed
// by a word character start an address, which runs to the next blank, tab, CR, LF or the end;
// it is written as <a target="_blank"href="...">...</a>, with "http://" put in front of the
// href when the address does not begin with a lower-case 'h'. Everything else is copied as typed.
CString LinkWebAddresses(const CString& text);

// "<font face="<face>" size=<size - 7>>text</font>" (sizes 10, 11, 12 give 3, 4, 5).
CString WrapInFontElement(const CString& face, int pointSize, const CString& text);
