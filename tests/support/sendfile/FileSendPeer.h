// A second client that sends one file: it signs in to the messaging server, offers the file to
// a friend (kind 112), listens when the friend accepts (18) and gives the connect information
// (39), then sends the file over the program's own file link (CFileConnector) once the friend
// has connected and proven the token. Everything runs on the calling thread's message loop.
#pragma once

#include "filetransfer/FileConnector.h"
#include "network/Message.h"
#include "platform/framework/cstring.h"

#include <functional>
#include <memory>
#include <string>

struct FileSendOptions {
    std::string user, password;  // the account that sends
    std::string peer;            // the friend who receives
    std::string path;            // the file
    int listenPort = -1;         // -1: the file port 4009; 0: any free port
};

// How a send ended; the tool's exit status.
enum class FileSendResult : int {
    Sent = 0,
    BadArguments = 1,
    SignInFailed = 2,
    Refused = 3,        // kind 37
    Busy = 4,           // kind 38
    PeerAborted = 5,    // kind 51: the friend could not connect
    EndedEarly = 6,     // the transfer finished without the file
    LinkLost = 7,       // the link or the server connection ended first
    TimedOut = 8,
    CannotListen = 9,
    CannotOpenFile = 10,
};

const char* DescribeFileSendResult(FileSendResult result);

class CFileSendPeer {
public:
    CFileSendPeer(FileSendOptions options, std::function<void(const std::string&)> log);
    ~CFileSendPeer();
    CFileSendPeer(const CFileSendPeer&) = delete;
    CFileSendPeer& operator=(const CFileSendPeer&) = delete;

    // Runs the whole exchange, pumping messages, for at most timeoutMs.
    FileSendResult Run(int timeoutMs);

private:
    friend struct PeerAccess;
    LRESULT OnConnectionEvent(int code, LPARAM lParam);
    void OnServerMessage(CMessage& message);
    void OnLinkMessage(UINT message, WPARAM wParam, LPARAM);
    void Offer();
    void Listen();
    void End(FileSendResult result);

    FileSendOptions m_options;
    std::function<void(const std::string&)> m_log;
    HWND m_hWnd = nullptr;
    CWnd m_Wnd;
    CFileConnector m_Link;
    CString m_strFileName;
    uint32_t m_nSize = 0;
    bool m_bDone = false;
    FileSendResult m_result = FileSendResult::TimedOut;
};
