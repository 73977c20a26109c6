// The WinSock 1.1-like socket interface of the platform layer: non-blocking TCP sockets whose
// readiness arrives as window messages on the thread that registered them (WSAAsyncSelect), host
// lookups on a worker thread (WSAAsyncGetHostByName), and the WinSock error numbers.
//
// The program's code includes this header instead of the POSIX socket headers; the two must not
// meet in one source file (the structures below have the WinSock names and layout).
//
// Event rules the program relies on:
//  - every socket is non-blocking;
//  - FD_READ is posted once when data (or an error) is waiting and is re-armed by recv();
//  - FD_WRITE is posted once after FD_CONNECT and after a send() that failed with WSAEWOULDBLOCK
//    once the socket can take data again;
//  - FD_CLOSE is posted once, only after the data that came before the peer's close was read;
//  - connect() never completes at once: it fails with WSAEWOULDBLOCK and FD_CONNECT follows, with
//    WSAETIMEDOUT when the attempt takes longer than the connect time-out;
//  - FD_ACCEPT is posted while connections wait, once per accept();
//  - send() takes a whole buffer or fails with a real error: what the kernel does not take at
//    once is queued and written on write-ready, later sends queue behind it, and FD_WRITE
//    follows once the queue is out; a send that would take the queue past its bound aborts
//    the connection (WSAENOBUFS, then FD_CLOSE with WSAECONNABORTED);
//  - sends never raise SIGPIPE; every socket has SO_REUSEADDR, so listeners rebind at once.
#pragma once

#include "platform/win/wintypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>  // u_char, u_short, u_int (u_long there is 64 bits: addresses use ULONG)

typedef UINT_PTR SOCKET;

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6

#define INADDR_ANY ((ULONG)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_NONE 0xffffffff

#define MSG_OOB 0x1
#define MSG_PEEK 0x2

#define SOMAXCONN 0x7fffffff

// Socket options (WinSock values; the layer maps them to the kernel's).
#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_LINGER 0x0080
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

// ioctlsocket commands.
#define FIONREAD 0x4004667FL
#define FIONBIO 0x8004667EL

// WSAAsyncSelect events.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define FD_ALL_EVENTS 0x3f

#define WSAMAKEASYNCREPLY(buflen, error) MAKELONG(buflen, error)
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

#define MAXGETHOSTSTRUCT 1024

// Error numbers (WinSock's own values).
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// Addresses, in the WinSock layout (port and address in network order).
struct in_addr {
    ULONG s_addr;
};
struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};
typedef sockaddr SOCKADDR;
typedef sockaddr* LPSOCKADDR;
typedef sockaddr_in SOCKADDR_IN;
typedef sockaddr_in* LPSOCKADDR_IN;
typedef in_addr IN_ADDR;

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
#define h_addr h_addr_list[0]
typedef hostent HOSTENT;
typedef hostent* LPHOSTENT;

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

// Start-up: versions 1.1 up to 2.2 are accepted. Sockets also work without it.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int nameLen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen);
int connect(SOCKET s, const sockaddr* name, int nameLen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int ioctlsocket(SOCKET s, long cmd, ULONG* argp);
int getsockname(SOCKET s, sockaddr* name, int* nameLen);
int getpeername(SOCKET s, sockaddr* name, int* nameLen);
int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen);
int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen);

// Readiness as window messages: `msg` is posted to `hwnd` with wParam = the socket and
// lParam = WSAMAKESELECTREPLY(event, error). Must be called on the thread whose pump serves
// `hwnd`; events 0 cancels the registration. An accepted socket inherits its listener's
// registration until it is given its own.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);

// Host lookup on the worker thread: when it ends, `msg` is posted to `hwnd` with wParam = the
// returned task handle and lParam = WSAMAKEASYNCREPLY(bytes needed, error); on success `buf`
// holds a hostent and its data. After WSACancelAsyncRequest nothing more is written or posted.
HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int bufLen);
int WSACancelAsyncRequest(HANDLE task);

// Synchronous lookup; the result lives in a per-thread buffer until the thread's next call.
hostent* gethostbyname(const char* name);
int gethostname(char* name, int nameLen);

ULONG inet_addr(const char* text);
// The text lives in a per-thread buffer until the thread's next call.
char* inet_ntoa(in_addr address);

inline u_short htons(u_short v) { return (u_short)((v << 8) | (v >> 8)); }
inline u_short ntohs(u_short v) { return htons(v); }
inline ULONG htonl(ULONG v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}
inline ULONG ntohl(ULONG v) { return htonl(v); }

namespace velor::net {

// Settings and inspection for tests and for the program's own tuning.
void SetConnectTimeoutMs(DWORD ms);  // default 30000 ms on the layer's clock
DWORD ConnectTimeoutMs();
void SetSendQueueLimit(size_t bytes);  // default 8 MiB
size_t SendQueueLimit();
// Bytes that send() took and the kernel has not yet: they go out on write-ready, and FD_WRITE
// follows when none are left (0 for an unknown socket).
size_t SendQueuedBytes(SOCKET s);
// Sockets created and not yet closed, process-wide.
size_t OpenSocketCount();
// Replaces name resolution (asynchronous and gethostbyname) for tests: the function returns
// the IPv4 address in network order, or nothing for "host not found". An empty function
// restores the system resolver.
using Resolver = std::function<std::optional<ULONG>(const std::string& name)>;
void SetResolver(Resolver resolver);

// Whether a read event for `s` still stands for unread data: what a FIONREAD check of
// ioctlsocket answers (data > 0, or SOCKET_ERROR with its error), without asking the kernel
// while the FD_READ posted for that data has not been followed by a recv() (only recv() arms
// FD_READ again, so the data it was posted for is still there).
int ReadEventHasData(SOCKET s, bool* hasData);

}  // namespace velor::net
