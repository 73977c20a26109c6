// WM_OPEN_CHAT_WINDOW: asks the main window to open the conversation with a friend. The message
// names the friend, so a sign-out that empties the friends list before it arrives leaves nothing
// dangling: the main window looks the name up again.
#pragma once

#include "platform/framework/afx.h"

#define WM_OPEN_CHAT_WINDOW 1151

// Posts the request with a heap copy of the name as lParam, owned by the receiver from then on;
// a post that fails frees the copy. FALSE when nothing was posted.
BOOL PostOpenChatWindow(HWND hMainWnd, const CString& name);

// The receiver's side: the name the message carries, its copy freed (empty for a null lParam).
// Every WM_OPEN_CHAT_WINDOW taken off the queue goes through here, handled or not.
CString TakeOpenChatWindowName(LPARAM lParam);
