// Internal to ServerConnection.cpp: the small parts of the server connection's module record,
// each keeping one piece of bookkeeping that would otherwise be loose flags.
#pragma once

#include "platform/win/windows.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace server_connection {

// One connection attempt: from ConnectToServer to the end of its connection. Every attempt gets
// the next number, so that work begun for one attempt (the hello after the connect event, the
// frames after a delivery) is never done for a later one that the main window started meanwhile.
struct Attempt {
    uint64_t number = 0;
    // Set once the attempt's socket has connected. A read recorded while an earlier connection
    // was delivering may be taken up after a new attempt began; until the new socket connects
    // there is nothing of its own to read (and its proxy's handshake is not ours to read).
    bool socketConnected = false;
    // Set while the main window handles the connect event. The socket's own handling of that
    // event goes on after it returns, on the layer chain a new attempt would replace, so a new
    // attempt is refused until then (like a reconnect tick during an attempt).
    bool inConnectEvent = false;
    bool helloSent = false;
    // The main window hears of a failed attempt once, whatever else ends it while it handles
    // that first report (the close that follows, the login timer).
    bool failureReported = false;
    // Bounds the wait for the login answer once the hello went out.
    UINT_PTR loginTimer = 0;
};

// The receive loop's bookkeeping. The loop is never entered again while it runs (the main
// window may pump messages inside an event): a notification meanwhile only records what is
// waiting, and the running loop takes it up when its own work is done.
struct ReceiveLoop {
    bool running = false;
    bool readWaiting = false;
    // An error reported meanwhile, and the attempt whose socket reported it: another attempt
    // never sees it.
    int waitingError = 0;
    uint64_t errorAttempt = 0;
    // The server closed meanwhile. The frames already read are delivered first; the close is
    // reported after them, unless the attempt ended on its own in between.
    bool peerClosed = false;
    int closeError = 0;
    uint64_t closeAttempt = 0;

    void NoteRead(int error, uint64_t attempt)
    {
        readWaiting = true;
        if (error && !waitingError) {
            waitingError = error;
            errorAttempt = attempt;
        }
    }
    int TakeError(uint64_t attempt)
    {
        int error = errorAttempt == attempt ? waitingError : 0;
        waitingError = 0;
        return error;
    }
    void NoteClose(int error, uint64_t attempt)
    {
        peerClosed = true;
        closeError = error;
        closeAttempt = attempt;
    }
    bool TakeClose(uint64_t attempt, int& error)
    {
        bool mine = peerClosed && closeAttempt == attempt;
        peerClosed = false;
        error = closeError;
        return mine;
    }
};

// A close of the server socket made under the send lock holds the socket's close event back
// until the lock is released, so that the main window never runs (and never waits for the
// keep-alive thread) while the lock is held.
class HeldClose {
public:
    // The close begins under the lock; error stands in for a close event that reports none.
    void Begin(int error)
    {
        closing_ = true;
        held_ = false;
        error_ = error;
    }
    // The socket's close event: held back (true) while a close runs under the lock.
    bool Hold(int eventError)
    {
        if (!closing_)
            return false;
        held_ = true;
        heldError_ = eventError ? eventError : error_;
        return true;
    }
    // The close under the lock is done: the error of the event it held back, if one came.
    std::optional<int> End()
    {
        closing_ = false;
        const bool held = std::exchange(held_, false);
        return held ? std::optional<int>(heldError_) : std::nullopt;
    }

private:
    bool closing_ = false;
    bool held_ = false;
    int error_ = 0;
    int heldError_ = 0;
};

}  // namespace server_connection
