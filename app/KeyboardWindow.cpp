#include "app/KeyboardWindow.h"

CDialog* ShowKeyboardWindow(CWnd* parent)
{
    // Lives until the process ends, as the window does once made.
    static CDialog* s_pKeyboard = nullptr;
    if (!s_pKeyboard || !::IsWindow(s_pKeyboard->m_hWnd)) {
        delete s_pKeyboard;
        s_pKeyboard = new CDialog;
        if (!s_pKeyboard->Create(IDD_KEYBOARD, parent)) {
            delete s_pKeyboard;
            s_pKeyboard = nullptr;
            return nullptr;
        }
    }
    s_pKeyboard->ShowWindow(SW_SHOW);
    return s_pKeyboard;
}
