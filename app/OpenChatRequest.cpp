/*
 * Hands a name to the main window by message: a heap copy travels as lParam, released by the
 * poster only after a successful post, and freed by the receiver.
 */
#include "app/OpenChatRequest.h"

#include <memory>

BOOL PostOpenChatWindow(HWND hMainWnd, const CString& name)
{
    auto copy = std::make_unique<CString>(name);
    if (!hMainWnd || !::PostMessageA(hMainWnd, WM_OPEN_CHAT_WINDOW, 0, reinterpret_cast<LPARAM>(copy.get())))
        return FALSE;
    copy.release();
    return TRUE;
}

CString TakeOpenChatWindowName(LPARAM lParam)
{
    std::unique_ptr<CString> name(reinterpret_cast<CString*>(lParam));
    return name ? *name : CString();
}
