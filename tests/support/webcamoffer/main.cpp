// velor-webcam: offers this machine's camera to a friend through the messaging server, as a
// second client would (see README.md).
#include "tests/support/webcamoffer/WebcamOfferPeer.h"

#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/win/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kUsage[] =
    "usage: velor-webcam --user NAME --password PASSWORD --to FRIEND\n"
    "                    [--server-index N] [--listen-port PORT] [--rate FPS] [--quality Q]\n"
    "                    [--full-size] [--seconds S] [--folder DIR] [--record-sent]\n"
    "                    [--record-received] [--until-received N] [--timeout SECONDS]\n"
    "Signs in to the messaging server (the host is the client's: a file QuillantroServerIP in\n"
    "the current directory, else 127.0.0.1; the port 4010 + 5 x N), offers the camera to FRIEND\n"
    "and streams it once FRIEND accepts. The camera is VELOR_CAMERA's (synthetic or v4l2).\n"
    "--listen-port 0 listens on any free port (default 4013 + 5 x N, which a development server\n"
    "on the same machine holds for room shares). --seconds ends the link after S seconds\n"
    "(default: when the friend ends it); --until-received ends it once N frames came back.\n"
    "Recordings go to DIR/SavedWebcam/.\n";

void Log(const std::string& line) { std::fprintf(stderr, "velor-webcam: %s\n", line.c_str()); }

}  // namespace

int main(int argc, char** argv)
{
    WebcamOfferOptions options;
    int timeoutSeconds = 300;
    // Arguments are read in order. Every flag except the three switches takes the next argument as
    // its value, which the ++i below skips.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--full-size" || arg == "--record-sent" || arg == "--record-received") {
            (arg == "--full-size" ? options.fullSize : arg == "--record-sent" ? options.recordSent : options.recordReceived) =
                true;
            continue;
        }
        // A valued flag given as the last argument has no value, which is a usage error.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fputs(kUsage, stderr);
            return int(WebcamOfferResult::BadArguments);
        }
        if (arg == "--user")
            options.user = value;
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--to")
            options.peer = value;
        else if (arg == "--server-index")
            g_nServerIndex = std::atoi(value);
        else if (arg == "--listen-port")
            options.listenPort = std::atoi(value);
        else if (arg == "--rate")
            options.framesPerSecond = std::atoi(value);
        else if (arg == "--quality")
            options.quality = std::atoi(value);
        else if (arg == "--seconds")
            options.streamSeconds = std::atoi(value);
        else if (arg == "--until-received")
            options.receivedFrames = std::atoi(value);
        else if (arg == "--folder")
            options.folder = value;
        else if (arg == "--timeout")
            timeoutSeconds = std::atoi(value);
        else {
            std::fputs(kUsage, stderr);
            return int(WebcamOfferResult::BadArguments);
        }
        ++i;
    }
    // Ranges are checked after all parsing: rate 1 to 30, quality 1 to 100, listen port -1 to
    // 65535, a positive timeout and no negative counts.
    if (options.user.empty() || options.password.empty() || options.peer.empty() || timeoutSeconds <= 0 ||
        options.framesPerSecond < 1 || options.framesPerSecond > 30 || options.quality < 1 || options.quality > 100 ||
        options.streamSeconds < 0 || options.receivedFrames < 0 || options.listenPort < -1 || options.listenPort > 65535) {
        std::fputs(kUsage, stderr);
        return int(WebcamOfferResult::BadArguments);
    }
    velor::platform::UseHeadlessDisplay();
    // The link's boxes go to the terminal; nobody is there to answer them.
    velor::platform::SetUnscriptedMessageBoxHandler([](const velor::platform::ShownMessageBox& box) {
        Log(box.caption + ": " + box.text);
        // Answering IDOK lets the link carry on as if the box had been confirmed.
        return IDOK;
    });
    WebcamOfferResult result;
    {
        CWebcamOfferPeer peer(options, Log);
        // Seconds become milliseconds, e.g. the default 300 waits 300000 ms.
        result = peer.Run(timeoutSeconds * 1000);
    }
    // The result's value is the exit status, 0 for a stream that ran.
    return int(result);
}
