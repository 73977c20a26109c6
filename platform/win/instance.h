// One running instance per user: a rendezvous (a unix socket in the user's runtime folder) that
// lets a starting instance reach the one already running. The running instance answers on its
// GUI thread, inside its message pump: it looks for its top-level window of the class asked
// for and, when there is one, shows that window's last active popup (SW_SHOWNORMAL), activates
// it and brings it to the foreground, just as the starting instance would do with a window of
// its own.
#pragma once

#include "platform/win/wintypes.h"

#include <string>

namespace velor::platform {

enum class OtherInstance {
    None,              // no other instance has such a window: go on starting
    BroughtForward,    // another instance showed its window: this one should stop
};

// Asks the instance that holds the rendezvous of `className` (the main window's class) to bring
// that window forward. When no instance holds it (none runs, or the last one died without
// letting go), this process takes it over and, from now on, answers later instances from the
// calling thread's pump. A holder that does not answer within two seconds counts as none,
// so a hung instance never stops a new one. Two instances starting at the same moment are
// told apart by a lock file beside the socket.
OtherInstance BringOtherInstanceForward(const char* className);

// Lets go of the rendezvous (the socket is closed and removed) if this process holds it; run at
// exit, on the thread that took it.
void ReleaseInstanceRendezvous();

// The socket's path for `className`: $XDG_RUNTIME_DIR/velor-<class>.sock, or, without that
// folder, one in a folder of this user's alone in the temporary folder ("" when that folder
// belongs to someone else: then there is no rendezvous and every instance starts). Tests point
// XDG_RUNTIME_DIR at a folder of their own.
std::string InstanceRendezvousPath(const char* className);

}  // namespace velor::platform
