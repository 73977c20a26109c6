// An X server of a test's own: Xvfb on a display number it picks itself, with DISPLAY and SDL's
// video driver (x11) pointed at it while it runs, and put back when it stops.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velor::testing {

class XvfbServer {
public:
    XvfbServer();   // starts it; Running() is false when Xvfb could not start
    ~XvfbServer();  // stops it and puts the environment back
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return pid_ > 0; }
    // Runs a program (an argument vector, no shell) against the server and waits for it: its
    // exit status, or -1 when it could not run. With `output`, what it wrote to its standard
    // output goes there.
    static int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

private:
    pid_t pid_ = -1;
    std::string savedDisplay_, savedDriver_;
    bool hadDisplay_ = false, hadDriver_ = false;
};

}  // namespace velor::testing
