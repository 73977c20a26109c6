/*
 * Tests whether a byte is one of the font's letter codes.
 */
#include "GUIClasses/FarsiTables.h"

#include <algorithm>
#include <cstring>

bool IsFarsiLetterCode(BYTE code)
{
    return std::binary_search(std::begin(g_FarsiLetterCodes), std::end(g_FarsiLetterCodes), code);
}


