// velor-devserver: the development messaging server on its own.
//
//   velor-devserver --port N --data FILE [--bind 127.0.0.1]
//
// Runs until SIGINT or SIGTERM, then closes every connection and exits 0.
#include "devserver/server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

#include <pthread.h>

namespace {

void Usage()
{
    std::cerr << "usage: velor-devserver --port N --data FILE [--bind ADDRESS]\n"
                 "  --port N        TCP port to listen on (the client uses 4010 + 5 x server index)\n"
                 "  --data FILE     accounts, friends, groups and rooms (see devserver/README.md)\n"
                 "  --bind ADDRESS  IPv4 address to listen on (default 127.0.0.1)\n";
}

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    long port = -1;
    std::string data;
    std::string bind = "127.0.0.1";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--port" || arg == "--data" || arg == "--bind") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--port") {
                char* end = nullptr;
                port = std::strtol(value.c_str(), &end, 10);
                if (end == value.c_str() || *end != '\0' || port < 1 || port > 65535) {
                    std::cerr << "velor-devserver: --port needs a number from 1 to 65535\n";
                    return 2;
                }
            } else if (arg == "--data") {
                data = value;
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
    if (port < 0 || data.empty()) {
        Usage();
        return 2;
    }

    devserver::Directory directory;
    std::string error;
    if (!devserver::Directory::LoadFile(data, directory, error)) {
        std::cerr << "velor-devserver: " << error << '\n';
        return 1;
    }

    // Block the stop signals before the loop thread starts so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    devserver::ServerOptions options;
    options.bindAddress = bind;
    options.port = static_cast<uint16_t>(port);
    options.log = [](const std::string& line) { std::cerr << Stamp() << ' ' << line << std::endl; };
    devserver::Server server(std::move(directory), options);
    if (!server.Start(error)) {
        std::cerr << "velor-devserver: " << error << '\n';
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cerr << Stamp() << " stopping on signal " << signal << std::endl;
    server.Stop();
    return 0;
}
