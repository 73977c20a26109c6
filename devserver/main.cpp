// velor-devserver: the development messaging server on its own.
//
//   velor-devserver --port N --data FILE [--state FILE] [--bind 127.0.0.1]
//                   [--max-clients N] [--max-per-address N] [--http-port N]
//
// Runs until SIGINT or SIGTERM, then closes every connection and exits 0.
#include "devserver/server.h"
#include "devserver/start_pages.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

#include <pthread.h>
#include <sys/resource.h>

namespace {

// Used both for --help (exit 0) and after a bad or missing argument (exit 2), so that a mistake
// also shows the whole synopsis.
void Usage()
{
    std::cerr << "usage: velor-devserver --port N --data FILE [--state FILE] [--bind ADDRESS]\n"
                 "                       [--max-clients N] [--max-per-address N] [--http-port N]\n"
                 "  --port N             TCP port to listen on (the client uses 4010 + 5 x server index);\n"
                 "                       room webcam shares come to N + 3\n"
                 "  --data FILE          accounts, friends, groups and rooms (see devserver/README.md)\n"
                 "  --state FILE         SQLite database of offline messages, friendships made or ended\n"
                 "                       and open requests (default: the data file's name with .db)\n"
                 "  --bind ADDRESS       IPv4 address to listen on (default 127.0.0.1)\n"
                 "  --max-clients N      connections served at once (default 4096)\n"
                 "  --max-per-address N  connections from one address at once (default 64)\n"
                 "  --http-port N        also serve the start pages (news0/ ... news6/) over HTTP on port N\n";
}

// A whole number from 1 to max, or -1.
long ParseCount(const std::string& value, long max)
{
    // strtol in base 10 skips leading whitespace. For example, "80x" leaves end on 'x' and gives
    // -1, an empty value leaves end at the start and gives -1, and "0" or a value above max also
    // gives -1.
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || n < 1 || n > max) {
        return -1;
    }
    return n;
}

// Every connection is a descriptor, and the usual soft limit of 1024 would end accepting long
// before the connection limit: raise it as far as the hard limit allows, and lower the
// connection limit to what fits (a few descriptors stay for the listener, epoll and logging).
void FitDescriptorLimit(size_t& maxClients)
{
    // Descriptors set aside beyond one per connection.
    constexpr rlim_t kSpare = 16;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    // Example: 4096 connections want 4112 descriptors. With a soft limit of 1024 and a hard limit
    // of 524288, the soft limit is raised to 4112.
    const rlim_t wanted = static_cast<rlim_t>(maxClients) + kSpare;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        // The result of setrlimit is not checked. Reading the limit back makes the test below see
        // whatever limit is really in force.
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < wanted) {
        // Example: with a hard limit of 1024, 1008 connections fit. A limit of 16 or less still
        // leaves one connection.
        const size_t fits = limit.rlim_cur > kSpare ? static_cast<size_t>(limit.rlim_cur - kSpare) : 1;
        std::cerr << "velor-devserver: only " << limit.rlim_cur << " file descriptors allowed; serving at most "
                  << fits << " connections\n";
        maxClients = fits;
    }
}

// Time of day for log lines. localtime_r is used because the log callback runs on the loop thread
// as well as on main.
std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

// The database beside the data file: its name with the extension (if any) made ".db".
std::string StateBeside(const std::string& data)
{
    // Examples: "conf/users.txt" gives "conf/users.db". "conf.d/users" gives "conf.d/users.db",
    // because a dot before the last slash is not an extension.
    const size_t slash = data.find_last_of('/');
    const size_t dot = data.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? data.substr(0, dot) : data) + ".db";
}

}  // namespace

int main(int argc, char** argv)
{
    long port = -1;
    std::string data;
    std::string bind = "127.0.0.1";
    long httpPort = -1;
    devserver::ServerOptions options;
    // An option that needs a value but comes last, as in a trailing "--port", fails its i + 1 <
    // argc test and falls through to the unknown-argument branch, exiting 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--max-clients" || arg == "--max-per-address") && i + 1 < argc) {
            const long n = ParseCount(argv[++i], 1000000);
            if (n < 0) {
                std::cerr << "velor-devserver: " << arg << " needs a number from 1 to 1000000\n";
                return 2;
            }
            (arg == "--max-clients" ? options.maxClients : options.maxClientsPerAddress) = static_cast<size_t>(n);
        } else if (arg == "--http-port" && i + 1 < argc) {
            httpPort = ParseCount(argv[++i], 65535);
            if (httpPort < 0) {
                std::cerr << "velor-devserver: --http-port needs a number from 1 to 65535\n";
                return 2;
            }
        } else if ((arg == "--port" || arg == "--data" || arg == "--bind" || arg == "--state") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--port") {
                port = ParseCount(value, 65535);
                if (port < 0) {
                    std::cerr << "velor-devserver: --port needs a number from 1 to 65535\n";
                    return 2;
                }
            } else if (arg == "--data") {
                data = value;
            } else if (arg == "--state") {
                if (value.empty()) {
                    std::cerr << "velor-devserver: --state needs a file name\n";
                    return 2;
                }
                options.statePath = value;
            } else {
                bind = value;
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else {
            std::cerr << "velor-devserver: unknown or incomplete argument '" << arg << "'\n";
            Usage();
            return 2;
        }
    }
    // --port and --data are the only required options. Every other option has a default.
    if (port < 0 || data.empty()) {
        Usage();
        return 2;
    }

    devserver::Directory directory;
    std::string error;
    // Data-file errors exit 1, while argument errors above exit 2.
    if (!devserver::Directory::LoadFile(data, directory, error)) {
        std::cerr << "velor-devserver: " << error << '\n';
        return 1;
    }

    // Block the stop signals before the loop thread starts so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created after this call inherit the blocked mask, so the server's loop thread and
    // any later thread leave SIGINT and SIGTERM to the sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // This must run before the options are handed to the Server, which takes its own copy.
    FitDescriptorLimit(options.maxClients);
    if (options.statePath.empty()) {
        options.statePath = StateBeside(data);
    }
    options.bindAddress = bind;
    options.port = static_cast<uint16_t>(port);
    // Rooms' webcam shares come three ports above, where the client looks for them.
    if (port > 65535 - 3) {
        std::cerr << "velor-devserver: the webcam share port " << port + 3 << " is past 65535\n";
        return 2;
    }
    options.sharePort = static_cast<uint16_t>(port + 3);
    // std::endl flushes every line, so the log can be followed live.
    options.log = [](const std::string& line) { std::cerr << Stamp() << ' ' << line << std::endl; };
    // The directory is moved into the server and is not used here afterwards.
    devserver::Server server(std::move(directory), options);
    if (!server.Start(error)) {
        std::cerr << "velor-devserver: " << error << '\n';
        return 1;
    }
    devserver::StartPages startPages;
    if (httpPort > 0) {
        if (!startPages.Start(bind, static_cast<uint16_t>(httpPort), error)) {
            std::cerr << "velor-devserver: " << error << '\n';
            // The server is already running at this point, so it is stopped before exiting 1.
            server.Stop();
            return 1;
        }
        std::cerr << Stamp() << " start pages on http://" << bind << ':' << httpPort << "/news0/ ... /news6/"
                  << std::endl;
    }
    int signal = 0;
    // Blocks the main thread until SIGINT or SIGTERM is pending, and stores its number in signal.
    sigwait(&stopSignals, &signal);
    std::cerr << Stamp() << " stopping on signal " << signal << std::endl;
    // The start pages are stopped before the server.
    startPages.Stop();
    server.Stop();
    return 0;
}
