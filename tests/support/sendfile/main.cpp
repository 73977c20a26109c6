// velor-sendfile: sends one file to a friend through the messaging server, as a second client
// would (see README.md).
#include "tests/support/sendfile/FileSendPeer.h"

#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/win/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: velor-sendfile --user NAME --password PASSWORD --to FRIEND --file PATH\n"
    "                      [--server-index N] [--listen-port PORT] [--timeout SECONDS]\n"
    "Signs in to the messaging server (the host is the client's: a file QuillantroServerIP in\n"
    "the current directory, else 127.0.0.1; the port 4010 + 5 x N), offers the file to FRIEND\n"
    "and sends it once FRIEND accepts. --listen-port 0 listens on any free port (default 4009).\n";

// Writes to stderr; it receives both the peer's log lines and the text of message boxes.
void Log(const std::string& line)
{
    std::fprintf(stderr, "velor-sendfile: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    FileSendOptions options;
    int timeoutSeconds = 300;
    // Options come in pairs, name then value; the value is checked before the name, so a trailing
    // argument, known or not, prints the usage and returns BadArguments (1).
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fputs(kUsage, stderr);
            return (int)FileSendResult::BadArguments;
        }
        if (arg == "--user")
            options.user = value;
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--to")
            options.peer = value;
        else if (arg == "--file")
            options.path = value;
        else if (arg == "--server-index")
            g_nServerIndex = std::atoi(value);
        else if (arg == "--listen-port")
            options.listenPort = std::atoi(value);
        else if (arg == "--timeout")
            timeoutSeconds = std::atoi(value);
        else {
            std::fputs(kUsage, stderr);
            return (int)FileSendResult::BadArguments;
        }
        // Skips the value just consumed.
        ++i;
    }
    // All four strings are required and the timeout must be positive.
    if (options.user.empty() || options.password.empty() || options.peer.empty() || options.path.empty() ||
        timeoutSeconds <= 0) {
        std::fputs(kUsage, stderr);
        return (int)FileSendResult::BadArguments;
    }
    velor::platform::UseHeadlessDisplay();
    // The link's error boxes go to the terminal; nobody is there to answer them.
    velor::platform::SetUnscriptedMessageBoxHandler([](const velor::platform::ShownMessageBox& box) {
        Log(box.caption + ": " + box.text);
        // Each box is answered as if OK were pressed.
        return IDOK;
    });
    FileSendResult result;
    {
        // The inner block makes the peer's destructor disconnect the link and the server before
        // main returns.
        CFileSendPeer peer(options, Log);
        // Seconds become milliseconds, e.g. the default 300 gives 300000; the result's value is
        // the exit status, e.g. Refused exits with 3.
        result = peer.Run(timeoutSeconds * 1000);
    }
    return (int)result;
}
