#include "app/PageDialogs.h"

#include "app/PersianLiteral.h"

namespace {

struct SkinButton {
    UINT command;
    RECT rect;
    const WCHAR* tip;
};
const SkinButton kButtons[] = {
    {ID_SKIN_MINIMIZE, {563, 12, 578, 26}, u"کوچک کردن"},
    {IDCANCEL, {578, 12, 593, 26}, u"بستن"},
};

// The white frame of the skin that the view fills.
constexpr RECT kViewFrame{12, 38, 593, 428};

}  // namespace

void CPageDialog::LayoutSkin()
{
    for (const SkinButton& b : kButtons)
        AddSkinButton(b.command, FALSE, b.rect, FALSE, TRUE, FALSE, SKIN_STATE_NORMAL, PersianLiteral(b.tip));
    // The whole window drags by its free spots; the page view takes its own presses.
    m_rcNoDrag1 = RECT{0, 0, 0, 0};
}

void CPageDialog::OnCancel()
{
    // A modeless window: Cancel ends it for good (its page view stops any fetch as it goes).
    DestroyWindow();
}

BOOL CPageDialog::CreateView()
{
    return m_View.Create(nullptr, "", WS_CHILD | WS_VISIBLE, kViewFrame, this, m_nViewId);
}
