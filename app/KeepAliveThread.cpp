#include "app/KeepAliveThread.h"

#include "network/MessageKinds.h"
#include "network/ServerConnection.h"

BOOL CKeepAliveThread::Start(HWND hMainWnd)
{
    Stop();
    m_hMainWnd = hMainWnd;
    m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStop)
        return FALSE;
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!m_hThread) {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
        return FALSE;
    }
    return TRUE;
}

void CKeepAliveThread::Stop()
{
    if (!m_hThread)
        return;
    SetEvent(m_hStop);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    CloseHandle(m_hStop);
    m_hThread = nullptr;
    m_hStop = nullptr;
}

DWORD WINAPI CKeepAliveThread::ThreadProc(LPVOID param)
{
    auto* self = static_cast<CKeepAliveThread*>(param);
    HANDLE stop = self->m_hStop;
    // The wait follows the program's clock, so a test moves it on instead of sleeping.
    while (WaitForSingleObject(stop, KEEP_ALIVE_PERIOD_MS) == WAIT_TIMEOUT) {
        // A send that fails (not logged in) is ignored; sign-out stops the thread.
        SendMsg(MSG_KEEP_ALIVE);
    }
    return 0;
}
