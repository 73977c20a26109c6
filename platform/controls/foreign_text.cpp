// Text an edit control cannot hold in the code of its font, offered to its parent first (see
// EN_FOREIGNTEXT in commctrl.h).
#include "platform/controls/commctrl.h"
#include "platform/controls/internal.h"

namespace velor::controls::detail {

bool OfferForeignText(HWND edit, HFONT font, const std::u16string& text, bool pasted)
{
    if (text.empty() || (GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) != 0)
        return false;
    const TextCodec& codec = FaceTextCodec(FaceOfFont(ControlFont(font)));
    if (codec.toUnicode(codec.fromUnicode(text)) == text)
        return false;  // the control holds it as it is
    HWND parent = GetParent(edit);
    if (!parent)
        return false;
    NMFOREIGNTEXT nm{};
    nm.hdr.hwndFrom = edit;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(edit));
    nm.hdr.code = static_cast<UINT>(EN_FOREIGNTEXT);
    nm.text = text.data();
    nm.length = text.size();
    nm.pasted = pasted ? TRUE : FALSE;
    return SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) != 0;
}

}  // namespace velor::controls::detail
