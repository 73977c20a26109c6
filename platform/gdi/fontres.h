// Fonts a program adds from memory (AddFontMemResourceEx), as its embedded font resource is.
//
// A font resource here is a font description of ours, not a font file: the faces the program
// names are drawn from TrueType families through FreeType, so what a program embeds is which
// families draw its face, best first:
//
//     VELOR-FONT 1
//     FACE Iran System
//     FAMILY Nazli
//     FAMILY DejaVu Sans
//
// ('#' starts a comment line; at most 4096 bytes, 8 families, 63 bytes a name.) While added,
// the face resolves through those families ahead of the layer's own table; removing it restores
// what the face was before.
#pragma once

#include "platform/gdi/wingdi.h"

#include <string>
#include <vector>

// The handle of the added font, with *fonts set to 1; null (and *fonts 0) for data that is not
// a font description.
HANDLE AddFontMemResourceEx(LPVOID data, DWORD size, LPVOID reserved, DWORD* fonts);
BOOL RemoveFontMemResourceEx(HANDLE font);

namespace velor::platform {

// The families an added memory font gives `face` (compared without regard to ASCII case), the
// newest first; empty when none is added for it.
std::vector<std::string> MemoryFontFamilies(const std::string& face);
// Changes whenever a memory font is added or removed, so cached resolutions start again.
unsigned MemoryFontGeneration();

}  // namespace velor::platform
