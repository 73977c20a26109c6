// Persian that reaches a conversation window's English input (see CMessageDlg::OnEnglishForeignText).
#include "app/MessageDlg.h"

#include "platform/controls/commctrl.h"

#include <algorithm>

void CMessageDlg::OnEnglishForeignText(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* foreign = reinterpret_cast<const NMFOREIGNTEXT*>(header);
    if (!foreign->text || !m_PersianInput.m_hWnd)
        return;
    const std::u16string text(foreign->text, foreign->length);
    if (std::none_of(text.begin(), text.end(), [](char16_t c) { return CFarsiEdit::IsPersianCharacter(c); }))
        return;  // not Persian: the English input types what it can
    // The writer is writing Persian: the window goes to Persian mode as its mode button takes
    // it there, and the text goes into the Persian input.
    SendMessage(WM_COMMAND, MAKEWPARAM(ID_PERSIAN_MODE, BN_CLICKED), 0);
    m_PersianInput.TypeText(text);
    *result = 1;
}
