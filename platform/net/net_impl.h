// Internal: the kernel side of platform/net, in plain types so that it can be built beside the
// POSIX headers (winsock.h's WinSock structures cannot meet those in one source file).
// Every function sets the thread's last error to a WinSock number when it fails.
#pragma once

#include "platform/win/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velor::net::impl {

constexpr uintptr_t kInvalid = ~uintptr_t(0);

// An IPv4 endpoint, both fields in network order.
struct Endpoint {
    uint32_t addr = 0;
    uint16_t port = 0;
};

// Option names are the kernel-independent ones of winsock.h.
uintptr_t Socket(int af, int type, int protocol);
int Close(uintptr_t s);
int Bind(uintptr_t s, Endpoint local);
int Listen(uintptr_t s, int backlog);
uintptr_t Accept(uintptr_t s, Endpoint* peer);
int Connect(uintptr_t s, Endpoint remote);
int Send(uintptr_t s, const char* buf, int len, int flags);
int Recv(uintptr_t s, char* buf, int len, int flags);
int Shutdown(uintptr_t s, int how);
int BytesReadable(uintptr_t s, uint32_t* count);
int ReadEventHasData(uintptr_t s, bool* hasData);
int SockName(uintptr_t s, Endpoint* out);
int PeerName(uintptr_t s, Endpoint* out);
int GetOption(uintptr_t s, int level, int name, int* value);
int SetOption(uintptr_t s, int level, int name, int value);
int AsyncSelect(uintptr_t s, HWND hwnd, UINT msg, long events);

// Name resolution: the address in network order, or the WinSock error (11001...).
struct Resolved {
    std::optional<uint32_t> addr;
    int error = 0;
};
Resolved Resolve(const std::string& name);
void SetResolver(std::function<std::optional<uint32_t>(const std::string&)> resolver);

// The asynchronous lookup: `fill` runs on the worker thread under the task's lock (so never
// after cancel returned) and returns the lParam to post; the post then goes to hwnd.
HANDLE StartLookup(HWND hwnd, UINT msg, const std::string& name,
                   std::function<LPARAM(const Resolved&)> fill);
int CancelLookup(HANDLE task);

void SetConnectTimeoutMs(DWORD ms);
DWORD ConnectTimeoutMs();
void SetSendQueueLimit(size_t bytes);
size_t SendQueueLimit();
size_t SendQueuedBytes(uintptr_t handle);
size_t OpenSocketCount();

}  // namespace velor::net::impl
