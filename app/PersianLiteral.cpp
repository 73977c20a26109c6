/*
 * Turns UTF-16 Persian literals into the font's text: each is converted to logical order and then
 * reordered for display. A name is spliced in by converting the two sides separately and leaving
 * the name itself unchanged.
 */
#include "app/PersianLiteral.h"

#include "GUIClasses/PersianText.h"

#include <string>

CString PersianLiteral(const WCHAR* text)
{
    CString logical;
    ConvertWideText(logical, text, FALSE);
    return ReorderForDisplay(logical);
}

CString PersianLiteralWithName(const WCHAR* format, const CString& name)
{
    if (!format || !*format)
        return CString();
    const std::u16string text(format);
    // Only the first "%s" is replaced; a second one stays inside the converted after-text.
    const size_t at = text.find(u"%s");
    if (at == std::u16string::npos)
        return PersianLiteral(format);
    const std::u16string before = text.substr(0, at), after = text.substr(at + 2);
    // In display order: what follows the name in reading order stands left of it.
    CString shown;
    if (!after.empty())
        shown = PersianLiteral(after.c_str()) + " ";
    shown += name;
    if (!before.empty())
        shown += " " + PersianLiteral(before.c_str());
    return shown;
}
