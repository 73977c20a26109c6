/*
 * Turns POSIX errno values into the WinSock numbers named in net_errors.h, and reports failures
 * the WinSock way: Fail stores the number as the thread's last error and returns -1 for the caller
 * to pass on.
 */
#include "platform/net/net_errors.h"

#include "platform/win/winbase.h"

#include <cerrno>

namespace velor::net::impl {

int WsaFromErrno(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return kWsaEIntr;
    case EBADF: return kWsaENotSock;
    case EACCES: case EPERM: return kWsaEAcces;
    case EFAULT: return kWsaEFault;
    case EINVAL: return kWsaEInval;
    case EMFILE: case ENFILE: return kWsaEMFile;
    // EINPROGRESS, which a non-blocking connect reports, gets the same would-block code as EAGAIN,
    // so callers see one result that means "not yet".
    case EAGAIN: case EINPROGRESS: return kWsaEWouldBlock;
    case EALREADY: return kWsaEAlready;
    case ENOTSOCK: return kWsaENotSock;
    case EDESTADDRREQ: return kWsaEDestAddrReq;
    case EMSGSIZE: return kWsaEMsgSize;
    case EPROTOTYPE: return kWsaEProtoType;
    case ENOPROTOOPT: return kWsaENoProtoOpt;
    case EPROTONOSUPPORT: return kWsaEProtoNoSupport;
    case EOPNOTSUPP: return kWsaEOpNotSupp;
    case EAFNOSUPPORT: return kWsaEAfNoSupport;
    case EADDRINUSE: return kWsaEAddrInUse;
    case EADDRNOTAVAIL: return kWsaEAddrNotAvail;
    case ENETDOWN: return kWsaENetDown;
    case ENETUNREACH: return kWsaENetUnreach;
    case ENETRESET: return kWsaENetReset;
    case ECONNABORTED: return kWsaEConnAborted;
    // A send after the peer has gone (EPIPE) is reported as a reset connection, like ECONNRESET.
    case ECONNRESET: case EPIPE: return kWsaEConnReset;
    case ENOBUFS: case ENOMEM: return kWsaENoBufs;
    case EISCONN: return kWsaEIsConn;
    case ENOTCONN: return kWsaENotConn;
    case ESHUTDOWN: return kWsaEShutdown;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNREFUSED: return kWsaEConnRefused;
    case EHOSTDOWN: return kWsaEHostDown;
    case EHOSTUNREACH: return kWsaEHostUnreach;
    // Any errno not listed falls back to WSAEINVAL, so every result is a WinSock number or 0.
    default: return kWsaEInval;
    }
}

int Fail(int wsaError)
{
    SetLastError((DWORD)wsaError);
    return -1;
}

}  // namespace velor::net::impl
