// The one connection to the messaging server: free functions around one module record, on one
// CConnectionSocket that carries the proxy layer. It connects and signs in with
// MSG_HELO_SERVER, settles the login on the server's first answer, cuts received bytes into
// frames and turns each into a message, sends messages built from argument lists, and reports
// every event to the main window with WM_CONNECTION_EVENT (sent, never posted).
//
// All of it runs on the GUI thread that called InitServerConnection, except SendMsg, which the
// keep-alive thread also calls: sends and closes of the server socket take one lock, so the
// bytes of two frames never interleave and a close never cuts a send in half.
#pragma once

#include "network/ConnectionSocket.h"
#include "network/Message.h"
#include "platform/framework/afx.h"

#include <cstdint>

#define WM_CONNECTION_EVENT (WM_USER + 12345)

enum {
    CONNECTION_EVENT_CONNECTED = 1,       // lParam 0; the hello goes out when the handler returns
    CONNECTION_EVENT_FAILED = 2,          // lParam: WinSock error or refusal code
    CONNECTION_EVENT_LOGGED_IN = 3,       // lParam 0; the login answer follows as SERVER_MESSAGE
    CONNECTION_EVENT_CLOSED = 4,          // lParam: close error
    CONNECTION_EVENT_SERVER_MESSAGE = 5,  // lParam: MsgHolderStruct*, valid during the call only
    CONNECTION_EVENT_WRITE_SETTING = 6,   // lParam: ConnectionWriteSettingStruct*
    CONNECTION_EVENT_READ_SETTING = 7,    // lParam: ConnectionReadSettingStruct*
    CONNECTION_EVENT_RECEIVE_ERROR = 8,   // lParam: ConnectionErrorStruct*
    CONNECTION_EVENT_LOST = 9,            // lParam: close error
};

// The connection state; GetServerConnectionState reports it as its int.
enum class ServerConnectionState : int {
    Idle = 0,        // no connection
    Connecting = 1,  // socket connecting or connected, login not yet answered
    LoggedIn = 2,
    Failed = 3,      // refused or failed: the failure was reported, the coming close is silent
    Closing = 4,     // closing by request of this client
};

// How long the login may wait for the server's first answer once the hello went out (on the
// program's clock). A server that stays silent fails the attempt with WSAETIMEDOUT, like a
// refused connection, so that the reconnect timer goes on.
constexpr DWORD LOGIN_ANSWER_TIMEOUT_MS = 30000;

// Refusal codes of CONNECTION_EVENT_FAILED: the negated kind, -100 for kind 0.
enum {
    LOGIN_REFUSED_0 = -100,
    LOGIN_REFUSED_1 = -1,
    LOGIN_REFUSED_2 = -2,
    LOGIN_REFUSED_OLD_VERSION = -34,
    LOGIN_REFUSED_56 = -56,
};

// A frame the receive buffer can never cut (a length that is negative, below the kind, odd or
// beyond the buffer): the stream has lost its framing and the connection is closed with this.
#define SERVER_FRAME_ERROR WSAEMSGSIZE

// Sending while not logged in.
#define ERROR_NOT_LOGGED_IN 2250

struct ConnectionWriteSettingStruct {
    LPCSTR name;
    LPCSTR value;  // never null: a missing value is sent as ""
};

struct ConnectionReadSettingStruct {
    LPCSTR name;
    LPSTR out;  // starts NULL; the main window puts a LocalAlloc copy here, the module frees it
};

struct ConnectionErrorStruct {
    int32_t error;
    int32_t reserved;  // 0
};

// The server index of the login (stored as "LastSelectedServer"); the port is 4010 + 5 x index.
extern int g_nServerIndex;
constexpr int SERVER_BASE_PORT = 4010;

// The server socket (constructed on first use, alive until the process ends).
CConnectionSocket& GetServerSocket();

BOOL InitServerConnection(HWND hMainWnd);
void CloseServerConnection();
BOOL ConnectToServer(LPCSTR pUserName, LPCSTR pPassword);
void DisconnectFromServer();
BOOL IsOnline();
// The connection state (a ServerConnectionState).
int GetServerConnectionState();
BOOL GetLocalServerAddress(CString& strAddress);
// The text of the last MSG_OLD_VERSION, in display order.
const CString& GetOldVersionText();

// Builds one message of the kind from the arguments and sends it with one send call. Texts are
// passed as LPCSTR, numbers as int:
//
//   14 17 18 37 38 40-43 49 50 51 109-111 130-132   peer name
//   20 39 44 45                                     token, port, peer name
//   101                                             (user and password of ConnectToServer)
//   102 119                                         sender, recipient, text, colour, language
//   104-107                                         name
//   112                                             spare, file name, peer name, size low word
//   117                                             room id, webcam flag
//   150                                             state
//   100 116 118 128 129 133-136                     none
//
// Returns what the send returned; -1 with last error 2250 when not logged in (any kind but
// 101), or with the WinSock error when the send failed.
int SendMsg(int nKind, ...);

void GetProxyAll(int& nProxyType, CString& strProxyHost, int& nProxyPort, CString& strProxyUser,
                 CString& strProxyPass);
// Applies the settings to the server socket and then to every registered link socket, in the
// order they were registered, and stores them through the main window. A type outside 0-4 is
// taken as no proxy.
void SetProxyAll(LPCSTR pProxyUser, LPCSTR pProxyHost, int nProxyType, int nProxyPort,
                 LPCSTR pProxyPass);
// The link sockets that follow the proxy settings (the file link's, the voice link's two, the
// webcam link's two); their owners register them when they are made. The blackboard link's
// socket is never registered: it always connects directly.
void RegisterProxiedSocket(CConnectionSocket* pSocket);
void UnregisterProxiedSocket(CConnectionSocket* pSocket);

// A setting through the main window (CONNECTION_EVENT_READ_SETTING), or the default when it
// has none.
CString ReadSetting(LPCSTR pName, LPCSTR pDefault);
// Stores a setting through the main window (CONNECTION_EVENT_WRITE_SETTING).
void WriteSetting(LPCSTR pName, LPCSTR pValue);
