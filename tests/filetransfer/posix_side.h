// Test helpers on the POSIX side, whose headers cannot meet the layer's winsock.h: a plain
// blocking TCP client, a relay that splits every read to one byte, a limit on file sizes.
#pragma once

#include <string>
#include <vector>

namespace velor::test {

// A connection to 127.0.0.1:port, or -1.
int RawConnect(unsigned port);
bool RawSend(int fd, const std::string& bytes);
// Whether the peer has closed: a read sees the end (waits up to timeoutMs for it).
bool RawPeerClosed(int fd, int timeoutMs = 30000);
void RawClose(int fd);


// socat relaying a free loopback port to targetPort one byte per read and write; the port it
// listens on, or 0. StopByteRelay ends that process alone.
unsigned StartByteRelay(unsigned targetPort, int* pid);
void StopByteRelay(int pid);


// Files of this process cannot grow past `bytes` (a full disk, as writes see it) until the
// limit is lifted again; the signal such a write raises is ignored meanwhile.
void LimitFileSize(long bytes);
void LiftFileSizeLimit();


// Starts a program (an argument vector, no shell) with its standard error kept in `errorFile`;
// its process id, or -1.
int StartProgram(const std::vector<std::string>& argv, const std::string& errorFile);
// Whether it has ended, without waiting; its exit status (-1 for a signal) in `status`.
bool ProgramEnded(int pid, int* status);
// Ends it (SIGTERM) and reaps it.
void StopProgram(int pid);
// Holds it where it is (SIGSTOP) or lets it go on (SIGCONT).
void PauseProgram(int pid, bool pause);

// What the X server of DISPLAY shows, as ImageMagick's import reads it: the colour of one point
// ("#RRGGBB", "" when it cannot be read), or an area written to a PNG file.
std::string ScreenPixel(int x, int y);
bool SaveScreenArea(int x, int y, int width, int height, const std::string& path);

}  // namespace velor::test
