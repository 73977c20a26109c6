// Internal: the record of one socket of platform/net, shared by the calls (posix_socket.cpp)
// and the readiness handling (socket_readiness.cpp).
//
// Every socket has a record keyed by a handle that is never reused, so a notification posted
// for a socket that is gone can never be taken for a newer socket on the same fd or slot. The
// record's lock guards all of it; it is never held while a window procedure runs (events are
// collected under it and posted after it is released).
#pragma once

#include "platform/win/wintypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velor::net::impl {

// WSAAsyncSelect events, as winsock.h numbers them.
enum : long { kFdReadEvent = 0x01, kFdWriteEvent = 0x02, kFdAcceptEvent = 0x08,
              kFdConnectEvent = 0x10, kFdCloseEvent = 0x20 };

// Where a socket is in its life. Only the phase decides which events may still come.
enum class Phase {
    Fresh,       // made (and perhaps bound), neither listening nor connecting
    Listening,
    Connecting,  // connect() under way; FD_CONNECT will tell
    Connected,
    Ended,       // was connected; FD_CLOSE is posted (or the link was aborted): no more events
    Failed,      // the connect failed or timed out: no more events, no I/O
    Closing,     // closed by its owner while sends were queued: the rest is going out
};

const char* PhaseName(Phase phase);

// FD_READ, FD_WRITE and FD_ACCEPT are one-shot: posted once, then armed again by recv(),
// by a send that had to wait, and by accept().
struct OneShot {
    bool read = true;
    bool write = false;
    bool accept = true;
};

// A connected socket is watched edge-triggered: an edge reports readiness when it arrives, so
// readiness that is already there when an event is armed again would never show. This keeps
// the cases where that can happen and asks the pump for one more look (RecheckFd):
//  - data a recv left because it filled the caller's buffer (or only peeked);
//  - a hang-up that came while FD_READ was out, or before its data was read;
//  - events armed again by WSAAsyncSelect.
// (Data that came while FD_READ was out needs nothing: a recv that returned less than asked
// emptied the socket, and what comes after it is a new edge.)
class EdgeRechecks {
public:
    // WSAAsyncSelect armed the events again: whatever is ready already shows on a look.
    void Rearmed(bool readArmed);
    // recv() armed FD_READ again; `drained` when it found the socket empty.
    void AfterRecv(bool drained, bool readArmed);
    // recv() or send(): a hang-up not reported yet deserves another look, if FD_READ can report it.
    void RearmClose(bool readArmed);
    // The pump reported the fd (an edge carries its whole state).
    void Reported(bool hangup);
    // An FD_READ was posted: it covers any data left.
    void ReadPosted() { readMaybe_ = false; }
    // Asks the pump for the looks this record needs, or withdraws what a recv made needless.
    void Apply(int fd, const OneShot& armed);

private:
    bool readMaybe_ = false;    // data may be waiting
    bool writeMaybe_ = false;   // the socket may take data
    bool closeMaybe_ = false;   // a hang-up or error came that FD_CLOSE has not reported yet
    bool closeDue_ = false;     // ... and recv() or send() came since: look again
    bool readDrained_ = false;  // the last recv() emptied the socket: no need to look
};

// The bytes of sends that the kernel did not take yet, written in order on write-readiness, so
// that no packet is ever torn on the wire and no later send overtakes an earlier one.
class SendQueue {
public:
    bool Empty() const { return off_ == bytes_.size(); }
    size_t Size() const { return bytes_.size() - off_; }
    void Append(const char* data, size_t length);
    // Writes what the kernel takes. Returns 0 (all written, or the kernel is full), or the
    // errno that ended the connection.
    int Flush(int fd);
    void Clear();

    bool shutdownAfterFlush = false;  // shutdown(SD_SEND) waits for the queue

private:
    std::vector<char> bytes_;
    size_t off_ = 0;
};

struct Sock : std::enable_shared_from_this<Sock> {
    ~Sock();  // closes the fd of a record nobody closed (its owning thread ended first)

    std::mutex m;
    int fd = -1;
    uintptr_t handle = 0;
    std::atomic<bool> registered{true};  // cleared when the handle is closed
    uint32_t owner = 0;  // thread whose pump watches the fd
    HWND hwnd = nullptr;
    UINT msg = 0;
    long mask = 0;
    // Read as a Phase; changed only by SetPhase.
    class PhaseField {
    public:
        operator Phase() const { return value_; }

    private:
        friend struct Sock;
        Phase value_ = Phase::Fresh;
    } phase;
    // Every change of the phase goes through here (with the record's lock held), and is traced.
    void SetPhase(Phase next);
    OneShot armed;
    EdgeRechecks rechecks;
    SendQueue out;
    bool watched = false;
    uint32_t interest = 0;
    // A level-triggered watch saw an error or hang-up that cannot be reported yet: not watched
    // until the next call, or the pump would wake for it without end.
    bool parked = false;
    bool applyQueued = false;  // another thread asked the owner's pump to apply a change
    UINT_PTR timer = 0;        // the connect time-out, or the end of a closing socket's linger
};
using SockPtr = std::shared_ptr<Sock>;

// An event collected under a record's lock, posted after it is released.
struct Post {
    HWND hwnd;
    UINT msg;
    uintptr_t handle;
    long event;
    int error;
};
// The events of one call: a few at most (a write, then a read or a close), kept in place so
// that a readiness event costs no allocation.
class Posts {
public:
    void push_back(const Post& p)
    {
        if (count_ < kInPlace)
            inPlace_[count_++] = p;
        else
            more_.push_back(p);
    }
    template <class F>
    void ForEach(F f) const
    {
        for (size_t i = 0; i < count_; ++i)
            f(inPlace_[i]);
        for (const Post& p : more_)
            f(p);
    }

private:
    static constexpr size_t kInPlace = 4;
    std::array<Post, kInPlace> inPlace_{};
    size_t count_ = 0;
    std::vector<Post> more_;
};
void Deliver(const Posts& posts);
// Collects the event when the socket's registration asks for it.
void Queue(Sock& s, Posts& posts, long event, int error);

// The registry of live handles.
uintptr_t Register(int fd, SockPtr* out);
SockPtr Find(uintptr_t handle);
SockPtr FindOrFail(uintptr_t handle);  // sets WSAENOTSOCK when there is none
SockPtr Unregister(uintptr_t handle);
size_t RegisteredCount();

// Readiness (socket_readiness.cpp). The record's lock is held for these four.
// After any change of the record: applies it to the watch here, or has the owning thread's
// pump apply it.
void Refresh(Sock& s);
// Brings the pump's watch in line with the record (owning thread only).
void ApplyLocked(Sock& s);
// The connect time-out (owning thread only).
void StartConnectTimer(Sock& s);
void StopTimer(Sock& s);
// Whether the fd is watched edge-triggered (a connected socket).
bool EdgeWatched(const Sock& s);
// Ends the record's life: a socket with sends queued lingers (watched, not polled) until they
// are out or a second has passed; every other one is closed at once. On the owning thread, or
// handed to it.
void CloseRecord(const SockPtr& s);

size_t SendQueueBound();
uint32_t ConnectTimeout();

}  // namespace velor::net::impl
