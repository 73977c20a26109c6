// Display order of Persian text, both ways. A "logical" text here is the embedded font's code in
// reading order (letters as their unjoined codes, digits as font digits or ASCII, signs as the
// font's own codes, everything else as Windows-1256 bytes); a "display" text is the same codes
// in the left-to-right order the windows draw them, with mirrored signs swapped.
//
// Lines that hold a Persian letter or a Persian digit are laid out as right-to-left paragraphs by
// the Unicode bidirectional algorithm (FriBidi), as a standard shaper does; other lines stay as
// they are.
// Display texts are made so that the reading order can always be recovered from them, also
// when a caller puts one together with other text: every right-to-left line stands between two
// invisible paragraph marks, and where the order alone would be ambiguous (a number followed by
// a Latin word looks the same as the Latin word followed by the number) invisible run marks
// stand around its left-to-right runs.
#pragma once

#include "platform/win/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace persian {

// A display text taken apart: its reading order and where each displayed byte came from.
struct DisplayLayout {
    std::string logical;
    // For each byte of the display text: its index in `logical`, or -1 for a mark.
    std::vector<int> logicalOf;
    // For each byte of the display text: true when it reads right to left.
    std::vector<bool> rightToLeft;
};

// The Unicode character a logical font code stands for (a letter's base form, Persian digits,
// Persian signs); the lam-alef code gives lam. Other bytes widen as Windows-1256.
char32_t LogicalCodeToChar(BYTE code);

// True for the codes of letters that read right to left (font letters and the Arabic letters of
// Windows-1256 that have no code of their own).
bool IsRightToLeftCode(BYTE code);

// True for a line (no line break) that the algorithm lays out at level 1 throughout: right-to-left
// letters, with signs and blanks but no Latin letter, number or direction control. Its display is
// the line reversed, brackets mirrored.
bool IsOneLevelLine(std::string_view line);

// A received Windows-1256 text (reading order) in logical font code: letters and signs take
// their codes (alef maksura, which Arabic keyboards type for a final yeh, reads as yeh, and
// the low quotation mark that a received thousands separator narrows to as a comma); an
// ASCII digit becomes a Persian digit unless it follows a Latin word; bytes that would be read
// as a font code they are not become '?'.
std::string Cp1256ToLogical(std::string_view cp1256);

// Logical font code to display order, line by line.
std::string LogicalToDisplay(std::string_view logical);

// The reverse of LogicalToDisplay, with the origin of every displayed byte.
DisplayLayout DisplayToLogical(std::string_view display);

}  // namespace persian

#include "platform/gdi/surface.h"

namespace persian {

// What the "Iran System" face draws for a display text: every letter in the form its
// neighbours on screen call for (the letter to its right is the one before it in reading
// order), lam followed by alef as one ligature, run marks as nothing.
std::vector<velor::platform::DrawnChar> ShapeForDrawing(std::string_view display);

}  // namespace persian
