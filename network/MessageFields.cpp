/*
 * Reads decimal numbers out of protocol text fields and widens Persian font text; ExtractNumber
 * cuts a token with ExtractToken and hands it to ParseDecimal.
 */
#include "network/MessageFields.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"

#include <limits>

int32_t ParseDecimal(const CString& token)
{
    const std::string& s = token.str();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the int32 range.
    int64_t value = 0;
    // Once value passes 2^31 it stops growing, so the int64 never overflows however many digits
    // follow. The limit is one above INT32_MAX so that "-2147483648" still reaches INT32_MIN
    // exactly.
    const int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (value <= limit)
            value = value * 10 + (s[i] - '0');
    }
    if (negative)
        value = -value;
    // "99999999999" saturates to 2147483647, while "  +42abc" gives 42.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ExtractNumber(CString& source, const char* delimiters)
{
    return ParseDecimal(ExtractToken(source, delimiters));
}

std::u16string WidenFontText(const CString& text)
{
    const CBstr wide = ConvertToBstr(text);
    return std::u16string(wide.View());
}
