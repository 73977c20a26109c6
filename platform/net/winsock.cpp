// The WinSock-shaped entry points: argument checks and conversion of the WinSock structures,
// then the kernel side in posix_socket.cpp and posix_lookup.cpp.
#include "platform/net/winsock.h"

#include "platform/net/net_impl.h"
#include "platform/win/winbase.h"

#include <cstdio>
#include <cstring>

using namespace velor::net;

namespace {

// Counts WSAStartup calls not yet matched by WSACleanup. Nothing else in this file reads it, so
// sockets are created whatever its value.
int g_startups = 0;

// Copies the address and port into the layer's Endpoint unchanged, still in network order. A null
// pointer or a length shorter than sockaddr_in fails with WSAEFAULT, and any family other than
// AF_INET fails with WSAEAFNOSUPPORT; in both cases out is left untouched.
bool ToEndpoint(const sockaddr* name, int nameLen, impl::Endpoint* out)
{
    if (!name || nameLen < (int)sizeof(sockaddr_in)) {
        SetLastError(WSAEFAULT);
        return false;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(name);
    if (in->sin_family != AF_INET) {
        SetLastError(WSAEAFNOSUPPORT);
        return false;
    }
    out->addr = in->sin_addr.s_addr;
    out->port = in->sin_port;
    return true;
}

// Checks the buffer the same way ToEndpoint does. It then writes a whole sockaddr_in, with
// sin_zero zeroed by the value-initialisation, and lowers *nameLen from the caller's larger size
// to sizeof(sockaddr_in). On failure name is untouched.
int FromEndpoint(const impl::Endpoint& e, sockaddr* name, int* nameLen)
{
    if (!name || !nameLen || *nameLen < (int)sizeof(sockaddr_in)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = e.port;
    in.sin_addr.s_addr = e.addr;
    std::memcpy(name, &in, sizeof in);
    *nameLen = sizeof in;
    return 0;
}

// Lays out a hostent with one IPv4 address in buf: the structure, the alias list (empty), the
// address list, the address and the name. Returns the bytes needed; 0 when buf is too small.
int FillHostent(const std::string& name, uint32_t addr, char* buf, int bufLen)
{
    // The three pointers are the alias list's terminator, the one address pointer and its
    // terminator. The 4 bytes hold the IPv4 address, and the last byte is the name's NUL. For
    // "localhost", need is sizeof(hostent) + 3 pointers + 4 + 10.
    size_t need = sizeof(hostent) + sizeof(char*) * 3 + 4 + name.size() + 1;
    if (!buf || bufLen < 0 || (size_t)bufLen < need)
        return 0;
    auto* h = reinterpret_cast<hostent*>(buf);
    // The pointer arrays come first, directly after the hostent, so they keep its alignment. The 4
    // address bytes and the name, which need no alignment, go after them.
    auto** aliases = reinterpret_cast<char**>(buf + sizeof(hostent));
    char** addrs = aliases + 1;
    char* addrBytes = reinterpret_cast<char*>(addrs + 2);
    char* nameCopy = addrBytes + 4;
    aliases[0] = nullptr;
    std::memcpy(addrBytes, &addr, 4);
    addrs[0] = addrBytes;
    addrs[1] = nullptr;
    std::memcpy(nameCopy, name.c_str(), name.size() + 1);
    h->h_name = nameCopy;
    h->h_aliases = aliases;
    h->h_addrtype = AF_INET;
    h->h_length = 4;
    h->h_addr_list = addrs;
    // This is the byte count that WSAAsyncGetHostByName reports in its reply.
    return (int)need;
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data)
{
    // LOBYTE is the major version and HIBYTE the minor one. A request below 1.1 is refused before
    // data is written or the counter changes.
    BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (data) {
        std::memset(data, 0, sizeof *data);
        // A request above 2.2 is lowered to 2.2, so MAKEWORD(3, 0) gets MAKEWORD(2, 2). A
        // supported request such as MAKEWORD(2, 0) is echoed back as it is.
        data->wVersion = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : versionRequested;
        data->wHighVersion = MAKEWORD(2, 2);
        std::snprintf(data->szDescription, sizeof data->szDescription, "Velor sockets");
        std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
        data->iMaxSockets = 32767;
    }
    // Each successful call raises the count, so each one needs its own WSACleanup.
    ++g_startups;
    return 0;
}

int WSACleanup()
{
    // A cleanup with no open startup fails with WSANOTINITIALISED and keeps the count at zero.
    // Open sockets are not touched either way.
    if (g_startups == 0) {
        SetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    --g_startups;
    return 0;
}

// Socket errors live in the thread's last-error slot, which the rest of the platform shares. Any
// later call that sets it overwrites a pending socket error.
int WSAGetLastError() { return (int)GetLastError(); }
void WSASetLastError(int error) { SetLastError((DWORD)error); }

SOCKET socket(int af, int type, int protocol)
{
    // The layer's invalid value becomes INVALID_SOCKET; every other value is passed through as the
    // handle.
    uintptr_t s = impl::Socket(af, type, protocol);
    return s == impl::kInvalid ? INVALID_SOCKET : (SOCKET)s;
}

int closesocket(SOCKET s) { return impl::Close(s); }

int bind(SOCKET s, const sockaddr* name, int nameLen)
{
    impl::Endpoint e;
    if (!ToEndpoint(name, nameLen, &e))
        return SOCKET_ERROR;
    return impl::Bind(s, e);
}

int listen(SOCKET s, int backlog) { return impl::Listen(s, backlog); }

SOCKET accept(SOCKET s, sockaddr* addr, int* addrLen)
{
    // The address buffer is checked before accepting, so a buffer that is too small fails without
    // taking a connection off the queue. addrLen may be null only when addr is null.
    if (addr && (!addrLen || *addrLen < (int)sizeof(sockaddr_in))) {
        SetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    impl::Endpoint peer;
    uintptr_t n = impl::Accept(s, &peer);
    if (n == impl::kInvalid)
        return INVALID_SOCKET;
    // FromEndpoint cannot fail here because the buffer passed the check above, so its result is
    // not needed.
    if (addr)
        FromEndpoint(peer, addr, addrLen);
    return (SOCKET)n;
}

int connect(SOCKET s, const sockaddr* name, int nameLen)
{
    impl::Endpoint e;
    if (!ToEndpoint(name, nameLen, &e))
        return SOCKET_ERROR;
    // A destination with the wildcard address or port 0 is refused with WSAEADDRNOTAVAIL before
    // the kernel side is asked.
    if (e.addr == INADDR_ANY || e.port == 0) {
        SetLastError(WSAEADDRNOTAVAIL);
        return SOCKET_ERROR;
    }
    return impl::Connect(s, e);
}

int send(SOCKET s, const char* buf, int len, int flags) { return impl::Send(s, buf, len, flags); }
int recv(SOCKET s, char* buf, int len, int flags) { return impl::Recv(s, buf, len, flags); }
int shutdown(SOCKET s, int how) { return impl::Shutdown(s, how); }

int ioctlsocket(SOCKET s, long cmd, ULONG* argp)
{
    if (!argp) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // FIONREAD stores the readable byte count. On failure *argp keeps its old value and the
    // layer's error stands.
    if (cmd == (long)FIONREAD) {
        uint32_t n = 0;
        if (impl::BytesReadable(s, &n) < 0)
            return SOCKET_ERROR;
        *argp = n;
        return 0;
    }
    if (cmd == (long)FIONBIO) {
        // Every socket of the layer is non-blocking; asking for blocking mode is refused.
        if (*argp == 0) {
            SetLastError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        return 0;
    }
    // Any command other than FIONREAD and FIONBIO is refused with WSAEINVAL.
    SetLastError(WSAEINVAL);
    return SOCKET_ERROR;
}

int getsockname(SOCKET s, sockaddr* name, int* nameLen)
{
    impl::Endpoint e;
    if (impl::SockName(s, &e) < 0)
        return SOCKET_ERROR;
    return FromEndpoint(e, name, nameLen);
}

int getpeername(SOCKET s, sockaddr* name, int* nameLen)
{
    impl::Endpoint e;
    if (impl::PeerName(s, &e) < 0)
        return SOCKET_ERROR;
    return FromEndpoint(e, name, nameLen);
}

int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen)
{
    // Every option is read as one int. optVal needs room for at least an int, and *optLen is set
    // to sizeof(int) on success.
    if (!optVal || !optLen || *optLen < (int)sizeof(int)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    int v = 0;
    if (impl::GetOption(s, level, optName, &v) < 0)
        return SOCKET_ERROR;
    std::memcpy(optVal, &v, sizeof v);
    *optLen = sizeof v;
    return 0;
}

int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen)
{
    if (!optVal || optLen < 1) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    int v = 0;
    // A buffer of four or more bytes is read as an int and any extra bytes are ignored. A shorter
    // buffer gives its first byte, so a one-byte value of 1 becomes 1.
    if (optLen >= (int)sizeof(int))
        std::memcpy(&v, optVal, sizeof v);
    else
        v = (unsigned char)optVal[0];
    return impl::SetOption(s, level, optName, v);
}

int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events)
{
    return impl::AsyncSelect(s, hwnd, msg, events);
}

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int bufLen)
{
    // Bad arguments return a null handle with WSAEFAULT, and no message is posted.
    if (!name || !buf || bufLen <= 0) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    // The name is copied so the lambda owns it after the caller's text is gone. buf and bufLen are
    // captured as they are, so buf must stay valid until the reply arrives or the request is
    // cancelled.
    std::string host = name;
    // The lambda's LPARAM becomes the reply. A failed lookup carries r.error with length 0. A
    // buffer that is too small carries WSAENOBUFS with the size it needs, worked out with the same
    // formula as FillHostent. Success carries the bytes written.
    return impl::StartLookup(hwnd, msg, host, [host, buf, bufLen](const impl::Resolved& r) {
        if (!r.addr)
            return (LPARAM)WSAMAKEASYNCREPLY(0, r.error);
        int need = FillHostent(host, *r.addr, buf, bufLen);
        if (need == 0)
            return (LPARAM)WSAMAKEASYNCREPLY(
                sizeof(hostent) + sizeof(char*) * 3 + 4 + host.size() + 1, WSAENOBUFS);
        return (LPARAM)WSAMAKEASYNCREPLY(need, 0);
    });
}

int WSACancelAsyncRequest(HANDLE task) { return impl::CancelLookup(task); }

hostent* gethostbyname(const char* name)
{
    // Each thread has its own buffer, aligned for hostent, so a result stays valid until that same
    // thread calls again.
    alignas(hostent) thread_local char buffer[MAXGETHOSTSTRUCT];
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    impl::Resolved r = impl::Resolve(name);
    // A failed lookup passes the resolver's error on as the last error.
    if (!r.addr) {
        SetLastError((DWORD)r.error);
        return nullptr;
    }
    std::string host = name;
    // Capping the name at 255 characters keeps the name part of need at 256 bytes, well inside
    // MAXGETHOSTSTRUCT.
    if (host.size() > 255)
        host.resize(255);
    if (!FillHostent(host, *r.addr, buffer, sizeof buffer)) {
        SetLastError(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<hostent*>(buffer);
}

int gethostname(char* name, int nameLen)
{
    // The answer is always "localhost". The buffer must hold it and its NUL, so nameLen 9 fails
    // and 10 succeeds.
    const char* host = "localhost";
    if (!name || nameLen <= (int)std::strlen(host)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::strcpy(name, host);
    return 0;
}

ULONG inet_addr(const char* text)
{
    // Dotted decimal with four parts, each 0..255; anything else is INADDR_NONE.
    if (!text)
        return INADDR_NONE;
    ULONG parts[4];
    int count = 0;
    const char* p = text;
    // The string needs exactly four parts separated by dots. "1.2.3" fails at the missing dot,
    // "1..2.3" fails at the empty part, and "1.2.3.4.5" fails at the end check below.
    while (count < 4) {
        if (*p < '0' || *p > '9')
            return INADDR_NONE;
        ULONG v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (ULONG)(*p - '0');
            // Each part may have at most three digits and a value of at most 255. "01" is accepted
            // as 1, while "0001" and "256" fail.
            if (++digits > 3 || v > 255)
                return INADDR_NONE;
            ++p;
        }
        parts[count++] = v;
        if (count < 4) {
            if (*p != '.')
                return INADDR_NONE;
            ++p;
        }
    }
    if (*p != '\0')
        return INADDR_NONE;
    BYTE bytes[4] = {(BYTE)parts[0], (BYTE)parts[1], (BYTE)parts[2], (BYTE)parts[3]};
    ULONG result;
    std::memcpy(&result, bytes, 4);
    return result;
}

char* inet_ntoa(in_addr address)
{
    thread_local char text[16];
    BYTE b[4];
    // The bytes are read in memory order, the reverse of inet_addr, so a round trip gives the same
    // text.
    std::memcpy(b, &address.s_addr, 4);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

namespace velor::net {

int ReadEventHasData(SOCKET s, bool* hasData)
{
    if (!hasData) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // Any negative result from the layer becomes SOCKET_ERROR, with the error the layer set; all
    // other results become 0.
    return impl::ReadEventHasData(s, hasData) < 0 ? SOCKET_ERROR : 0;
}

void SetConnectTimeoutMs(DWORD ms) { impl::SetConnectTimeoutMs(ms); }
DWORD ConnectTimeoutMs() { return impl::ConnectTimeoutMs(); }
void SetSendQueueLimit(size_t bytes) { impl::SetSendQueueLimit(bytes); }
size_t SendQueueLimit() { return impl::SendQueueLimit(); }
size_t SendQueuedBytes(SOCKET s) { return impl::SendQueuedBytes(s); }
size_t OpenSocketCount() { return impl::OpenSocketCount(); }

void SetResolver(Resolver resolver)
{
    // An empty function hands nullptr to the layer, which restores the system resolver.
    if (!resolver) {
        impl::SetResolver(nullptr);
        return;
    }
    // Wraps the caller's function so that its ULONG result is narrowed to the layer's uint32_t,
    // still in network order.
    impl::SetResolver([resolver](const std::string& name) -> std::optional<uint32_t> {
        auto r = resolver(name);
        if (!r)
            return std::nullopt;
        return (uint32_t)*r;
    });
}

}  // namespace velor::net
