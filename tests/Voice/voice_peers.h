// Peers of the voice link tests that live on the POSIX side (voice_peers_test.cpp), since the
// system's socket headers and the platform's WinSock header cannot meet in one file.
#pragma once

#include <memory>
#include <string>

namespace voicetest {

using Bytes = std::string;

// A plain TCP client of the test thread (blocking connect, reads that never wait).
class RawPeer {
public:
    virtual ~RawPeer() = default;
    // Null when the connect failed.
    static std::unique_ptr<RawPeer> Connect(int port);
    virtual bool Write(const Bytes& bytes) = 0;
    // Whatever has arrived, without waiting; notes when the other side ended.
    virtual Bytes ReadAvailable() = 0;
    virtual bool Closed() const = 0;
    // Ends the connection with a reset, as a process that dies with data unread does.
    virtual void Reset() = 0;
};

// Relays the one connection it takes on its own loopback port to another port, one byte per
// read and write, on a thread of its own; stopped and joined when the object goes.
class ByteRelay {
public:
    virtual ~ByteRelay() = default;
    static std::unique_ptr<ByteRelay> Start(int targetPort);
    virtual int Port() const = 0;
};

}  // namespace voicetest

