#include "app/PersianLiteral.h"

#include "GUIClasses/PersianText.h"

CString PersianLiteral(const WCHAR* text)
{
    CString logical;
    ConvertWideText(logical, text, FALSE);
    return ReorderForDisplay(logical);
}
