// Starting the real programs for an end-to-end test: the development server at a loopback
// address of its own on the client's fixed port, and the client in a folder of its own, whose
// windows are then found by title.
#pragma once

#include "devserver/server.h"
#include "tests/app/client/desktop_session.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace velor::testing {

// A loopback address of its own (127.x.y.z) for a server on the client's fixed port: tests that
// run at once do not meet.
inline std::string RandomLoopbackAddress(std::mt19937& random)
{
    return "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
           std::to_string(1 + random() % 254);
}

// What the program finds beside it: the server's address in "QuillantroServerIP" and the
// sounds. False when the sounds could not be linked.
inline bool PointClientAt(const std::string& folder, const std::string& address)
{
    std::ofstream(folder + "/QuillantroServerIP") << address << "\n";
    if (std::filesystem::exists(folder + "/Sound"))
        return true;
    std::error_code e;
    std::filesystem::create_directory_symlink(SourceDir() + "/resources/Sound", folder + "/Sound", e);
    return !e;
}

// A folder of the program's own: the executable copied there (its folder is where it looks for
// "QuillantroMulti", so other tests' clients of the same user may run meanwhile, and where it
// keeps its daily logs), the server's address, the sounds and a home. Ready again after the
// program ran there.
inline void PrepareClientFolder(const std::string& folder, const std::string& address)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/home");
    if (!fs::exists(folder + "/velor"))
        fs::copy_file(VELOR_CLIENT_PATH, folder + "/velor");
    std::ofstream(folder + "/QuillantroMulti");
    EXPECT_TRUE(PointClientAt(folder, address)) << folder;
}

// The environment of a program in `folder` with its own settings and home; `runtime` is where
// instances of one user meet. `extra` is added to it.
inline std::vector<std::string> ClientEnvironment(const std::string& folder, const std::string& runtime,
                                                  const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env = {"VELOR_REGISTRY_FILE=" + folder + "/registry",
                                    "HOME=" + folder + "/home",
                                    "XDG_CONFIG_HOME=" + folder + "/home/.config",
                                    "XDG_DATA_HOME=" + folder + "/home/.local/share",
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The program copied into `folder`, started there with `env`; its output goes to client.log.
inline pid_t SpawnClient(const std::string& folder, const std::vector<std::string>& env)
{
    return SpawnIn({folder + "/velor"}, folder, env, folder + "/client.log");
}

// The visible window of the process `pid` whose title is `title`, waited for; empty when none
// came.
inline std::string WindowOf(pid_t pid, const std::string& title)
{
    using namespace std::chrono_literals;
    std::string found;
    Eventually([&] {
        // --all: the process's windows; xdotool otherwise takes any window that matches the
        // pid or the (empty) name, another client's windows too.
        for (const std::string& w :
             Lines(Xdotool({"search", "--onlyvisible", "--all", "--pid", std::to_string(pid), "--name", ""})))
            if (Xdotool({"getwindowname", w}) == title + "\n")
                found = w;
        return !found.empty();
    }, 60s);
    return found;
}

// The window titled `title` among the visible windows that were not in `before`, waited for;
// empty when none came.
inline std::string NewWindowTitled(const std::vector<std::string>& before, const std::string& title)
{
    using namespace std::chrono_literals;
    std::string found;
    Eventually([&] {
        for (const std::string& w : NewWindows(before))
            if (Xdotool({"getwindowname", w}) == title + "\n")
                found = w;
        return !found.empty();
    }, 60s);
    return found;
}


// The one daily log of (`user`, `partner`) the program in `folder` wrote, whatever the day;
// empty when there is none.
inline std::string ReadDailyLog(const std::string& folder, const std::string& user, const std::string& partner)
{
    namespace fs = std::filesystem;
    std::error_code e;
    for (const auto& day : fs::directory_iterator(folder + "/DividedMessages", e))
        if (fs::exists(day.path() / (user + "-" + partner + ".txt")))
            return ReadWholeFile((day.path() / (user + "-" + partner + ".txt")).string());
    return "";
}

// A server made by `start` (given the address to bind and where to say what failed) at up to 20
// random loopback addresses, until one is free; `address` is the last one tried. Null when none
// would do.
template <class Start>
std::unique_ptr<devserver::Server> StartAtLoopbackAddress(std::string& address, std::string& error, Start start)
{
    std::mt19937 random(std::random_device{}());
    std::unique_ptr<devserver::Server> server;
    for (int tries = 0; tries < 20 && !server; ++tries) {
        address = RandomLoopbackAddress(random);
        server = start(address, error);
    }
    return server;
}

// The options of a server at `address` on the client's port, recording what it receives.
inline devserver::ServerOptions LoopbackOptions(const std::string& address)
{
    devserver::ServerOptions options;
    options.bindAddress = address;
    options.port = 4010;
    options.recordReceived = true;
    return options;
}

// A server started with `options`; null with `error` when it did not start.
inline std::unique_ptr<devserver::Server> StartServerWith(const devserver::Directory& directory,
                                                          devserver::ServerOptions options, std::string& error)
{
    auto server = std::make_unique<devserver::Server>(directory, std::move(options));
    if (!server->Start(error))
        return nullptr;
    return server;
}

// A development server of the test's own, stopped when the test ends.
class LoopbackDevserver {
public:
    LoopbackDevserver() = default;
    LoopbackDevserver(const LoopbackDevserver&) = delete;
    LoopbackDevserver& operator=(const LoopbackDevserver&) = delete;
    ~LoopbackDevserver()
    {
        if (server_)
            server_->Stop();
    }

    // False with `error` when no address would do.
    bool Start(const devserver::Directory& directory, std::string& error)
    {
        server_ = StartAtLoopbackAddress(address_, error, [&](const std::string& address, std::string& e) {
            return StartServerWith(directory, LoopbackOptions(address), e);
        });
        return server_ != nullptr;
    }

    const std::string& Address() const { return address_; }
    devserver::Server* operator->() const { return server_.get(); }

private:
    std::string address_;
    std::unique_ptr<devserver::Server> server_;
};

// One client signed in through its windows against a development server of its own: what the
// window tests of single features start from.
struct SignedInClient {
    std::string folder;
    StartedProcesses processes;
    LoopbackDevserver server;
    pid_t client = -1;
    std::string mainWindow;

    std::string ClientLog() const { return ReadWholeFile(folder + "/client.log"); }
};

// Starts the server with `accounts` and the client in a new folder /tmp/`prefix`-XXXXXX and
// signs `user` in through the windows. `prepare`, given the folder before the program starts,
// puts files beside it and gives what to add to its environment. A test calls it inside
// ASSERT_NO_FATAL_FAILURE.
inline void StartSignedInClient(
    SignedInClient& s, const std::string& prefix, const char* accounts, const std::string& user,
    const std::string& password,
    const std::function<std::vector<std::string>(const std::string& folder)>& prepare = {})
{
    using namespace std::chrono_literals;
    std::string dir = "/tmp/" + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    s.folder = dir;
    s.processes.folder = s.folder;
    devserver::Directory directory;
    std::string error;
    ASSERT_TRUE(devserver::Directory::Parse(accounts, directory, error)) << error;
    ASSERT_TRUE(s.server.Start(directory, error)) << error;
    PrepareClientFolder(s.folder, s.server.Address());
    const std::vector<std::string> extraEnv = prepare ? prepare(s.folder) : std::vector<std::string>{};
    s.client = SpawnClient(s.folder, ClientEnvironment(s.folder, s.folder, extraEnv));
    s.processes.pids.push_back(s.client);
    s.mainWindow = WindowOf(s.client, "Velor");
    ASSERT_FALSE(s.mainWindow.empty()) << s.ClientLog();
    ASSERT_TRUE(SignInThroughWindows(s.mainWindow, user, password, s.folder));
    std::u16string name(user.begin(), user.end());
    ASSERT_TRUE(s.server->WaitOnline(name, true, 60s)) << s.ClientLog();
}

}  // namespace velor::testing
