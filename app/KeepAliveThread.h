// The keep-alive thread of the main window: from a successful login until sign-out it sends
// MSG_KEEP_ALIVE through the server connection every 10 seconds, beside the GUI thread's own
// sends (the server connection serialises the two). Stop ends it between two sends: its wait
// is cut short by the stop signal, and a send that has begun is finished first.
#pragma once

#include "platform/framework/afx.h"

constexpr DWORD KEEP_ALIVE_PERIOD_MS = 10000;

class CKeepAliveThread {
public:
    CKeepAliveThread() = default;
    ~CKeepAliveThread() { Stop(); }
    CKeepAliveThread(const CKeepAliveThread&) = delete;
    CKeepAliveThread& operator=(const CKeepAliveThread&) = delete;

    // Starts the thread (the main window is its parameter). A thread that runs already is
    // stopped first, so a second login answer never leaves two of them.
    BOOL Start(HWND hMainWnd);
    // Signals the thread, waits for it and closes its handle. Nothing when none runs.
    void Stop();
    BOOL IsRunning() const { return m_hThread != nullptr; }

private:
    static DWORD WINAPI ThreadProc(LPVOID param);

    HANDLE m_hThread = nullptr;
    HANDLE m_hStop = nullptr;
    HWND m_hMainWnd = nullptr;
};
