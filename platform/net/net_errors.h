// Internal: the WinSock error numbers the kernel side reports, by name, and the one table that
// turns an errno into them. (winsock.h cannot be included beside the POSIX headers, so the
// numbers are named here a second time, in the impl namespace.)
#pragma once

namespace velor::net::impl {

enum WsaError : int {
    kWsaEIntr = 10004,
    kWsaEAcces = 10013,
    kWsaEFault = 10014,
    kWsaEInval = 10022,
    kWsaEMFile = 10024,
    kWsaEWouldBlock = 10035,
    kWsaEAlready = 10037,
    kWsaENotSock = 10038,
    kWsaEDestAddrReq = 10039,
    kWsaEMsgSize = 10040,
    kWsaEProtoType = 10041,
    kWsaENoProtoOpt = 10042,
    kWsaEProtoNoSupport = 10043,
    kWsaESocktNoSupport = 10044,
    kWsaEOpNotSupp = 10045,
    kWsaEAfNoSupport = 10047,
    kWsaEAddrInUse = 10048,
    kWsaEAddrNotAvail = 10049,
    kWsaENetDown = 10050,
    kWsaENetUnreach = 10051,
    kWsaENetReset = 10052,
    kWsaEConnAborted = 10053,
    kWsaEConnReset = 10054,
    kWsaENoBufs = 10055,
    kWsaEIsConn = 10056,
    kWsaENotConn = 10057,
    kWsaEShutdown = 10058,
    kWsaETimedOut = 10060,
    kWsaEConnRefused = 10061,
    kWsaEHostDown = 10064,
    kWsaEHostUnreach = 10065,
};

// The WinSock number for an errno; 0 for 0, WSAEINVAL for anything without a counterpart.
int WsaFromErrno(int e);

// Sets the thread's last error to the WinSock number and returns -1 (SOCKET_ERROR).
int Fail(int wsaError);

}  // namespace velor::net::impl
