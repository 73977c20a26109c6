// The client's start and its idle cost.
//
// StartupToMainWindowShown: the application's start-up (window classes, fonts, the embedded
// font, sockets, the settings key, the main window from its template) until the main window is
// shown, headless, then its exit.
//
// SignedInIdle: the real program in a real window (SDL2 on X11; the benchmark starts its own
// Xvfb when there is no DISPLAY), idle for 10 s three times: at the sign-in window before
// signing in, signed in to the development server on loopback (keep-alive only), and signed in
// with a conversation open. Each time it counts the client's wake-ups (the voluntary context
// switches of all its threads: each is a sleep that something ended) and its CPU time; then its
// resident memory. Counters: wakeups_per_s_signin, wakeups_per_s_signed_in,
// wakeups_per_s_conversation (goal: at most 1 each), cpu_ms_per_10s (signed in), rss_mb (goal:
// below 40).
#include "app/FriendStatusAlertDlg.h"
#include "app/MainFrame.h"
#include "app/SettingsMap.h"
#include "app/VelorApp.h"
#include "platform/display/paint.h"
#include "platform/res/resource.h"
#include "tests/support/child_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <utility>
#include <unistd.h>
#include <vector>

#ifndef VELOR_SOURCE_DIR_DEFAULT
#define VELOR_SOURCE_DIR_DEFAULT "."
#endif

namespace {

using namespace std::chrono_literals;
using velor::testing::Eventually;
using velor::testing::SpawnIn;
std::string ReadFile(const std::string& path) { return velor::testing::ReadWholeFile(path); }

std::string SourceDir()
{
    const char* s = std::getenv("VELOR_SOURCE_DIR");
    return s ? s : VELOR_SOURCE_DIR_DEFAULT;
}

std::string TempFolder(const char* name)
{
    std::string templ = std::string("/tmp/velor-bench-") + name + "-XXXXXX";
    return ::mkdtemp(templ.data());
}

void StartupToMainWindowShown(benchmark::State& state)
{
    const std::string dir = TempFolder("startup");
    ::setenv("VELOR_REGISTRY_FILE", (dir + "/registry").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    velor::platform::UseHeadlessDisplay();
    velor::platform::SetResourceFolder(SourceDir() + "/resources");
    std::chrono::steady_clock::time_point started;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(seconds);
        d.PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
    });
    for (auto _ : state) {
        CVelorApp app;
        started = std::chrono::steady_clock::now();
        app.InitInstance();
        app.ExitInstance();
    }
    CDialog::SetModalShownHandler(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(StartupToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- the real program, signed in, idle ----

// User and system time of a process, in ms.
double ProcessCpuMs(pid_t pid)
{
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f)
        v.push_back(f);
    if (v.size() < 13)
        return -1;
    const double ticks = std::stod(v[11]) + std::stod(v[12]);  // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Voluntary context switches of all threads of a process so far.
double Wakeups(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream status(ReadFile(task.path().string() + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stod(line.substr(24));
    }
    return total;
}

// Wake-ups a second and CPU ms of the process over 10 s of leaving it alone.
std::pair<double, double> IdleFor10s(pid_t pid)
{
    const double wakeups = Wakeups(pid);
    const double cpu = ProcessCpuMs(pid);
    std::this_thread::sleep_for(10s);
    return {(Wakeups(pid) - wakeups) / 10.0, ProcessCpuMs(pid) - cpu};
}

double ResidentMb(pid_t pid)
{
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

int RunQuiet(const std::vector<std::string>& argv, const std::string& folder)
{
    const pid_t pid = SpawnIn(argv, folder, {}, "/dev/null");
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SignedInIdle(benchmark::State& state)
{
    const std::string dir = TempFolder("idle");
    pid_t xvfb = -1;
    if (!std::getenv("DISPLAY")) {
        const std::string display = ":" + std::to_string(90 + getpid() % 500);
        xvfb = SpawnIn({"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, dir, {}, dir + "/xvfb.log");
        ::setenv("DISPLAY", display.c_str(), 1);
        Eventually([&] { return std::filesystem::exists("/tmp/.X11-unix/X" + display.substr(1)); });
    }
    std::mt19937 random(std::random_device{}());
    const std::string address = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) +
                                "." + std::to_string(1 + random() % 254);
    std::ofstream(dir + "/QuillantroServerIP") << address << "\n";
    std::filesystem::create_symlink(SourceDir() + "/resources/Sound", dir + "/Sound");

    // alice is remembered, so that a click on the sign-in panel signs her in; so is bob, in a
    // second client of his own folder, who comes online for alice to open a conversation with.
    const std::string bobDir = dir + "/bob";
    std::filesystem::create_directories(bobDir + "/home");
    std::ofstream(bobDir + "/QuillantroServerIP") << address << "\n";
    std::filesystem::create_symlink(SourceDir() + "/resources/Sound", bobDir + "/Sound");
    for (const auto& [registry, user, password] : {std::tuple{dir + "/registry", "alice", "alice123"},
                                                    std::tuple{bobDir + "/registry", "bob", "bob123"}}) {
        ::setenv("VELOR_REGISTRY_FILE", registry.c_str(), 1);
        CWinApp app("velor");
        app.SetRegistryKey("Quillantro");
        CSettingsMap settings;
        settings.SetSetting(user, "LastUser");
        settings.SetSetting(password, "LastPassword");
    }
    const pid_t server = SpawnIn({VELOR_DEVSERVER_PATH, "--port", "4010", "--bind", address, "--data",
                                SourceDir() + "/devserver/sample-data.txt"},
                               dir, {}, dir + "/devserver.log");
    const pid_t client = SpawnIn({VELOR_CLIENT_PATH}, dir,
                               {"VELOR_REGISTRY_FILE=" + dir + "/registry", "XDG_RUNTIME_DIR=" + dir,
                                "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources", "SDL_AUDIODRIVER=dummy"},
                               dir + "/client.log");
    // The picture in the middle of the friends tree signs the remembered user in.
    const auto signIn = [&](pid_t pid, const std::string& user) {
        RunQuiet({"sh", "-c", "w=$(xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Velor$' | head -1); "
                              "eval $(xdotool getwindowgeometry --shell $w); "
                              "xdotool mousemove --sync $((X + 159)) $((Y + 325)) click 1"},
                 dir);
        return Eventually([&] { return ReadFile(dir + "/devserver.log").find("(" + user + "): signed in") != std::string::npos; });
    };
    const auto mainWindowShown = [&](pid_t pid) {
        return Eventually([&] {
            return RunQuiet({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Velor$"}, dir) == 0;
        });
    };
    bool signedIn = false;
    bool conversation = false;
    double signInWakeups = -1, signInCpu = -1;
    pid_t bob = -1;
    if (mainWindowShown(client)) {
        std::this_thread::sleep_for(1s);  // the window settles at the sign-in panel
        std::tie(signInWakeups, signInCpu) = IdleFor10s(client);
        signedIn = signIn(client, "alice");
    }
    if (!signedIn) {
        state.SkipWithError("the client did not sign in (no X server, xdotool or devserver?)");
    } else {
        std::this_thread::sleep_for(1s);  // the tree and the alerts settle
        for (auto _ : state) {
            const auto [wakeups, cpu] = IdleFor10s(client);
            state.counters["wakeups_per_s_signin"] = signInWakeups;
            state.counters["wakeups_per_s_signed_in"] = wakeups;
            state.counters["cpu_ms_per_10s"] = cpu;
            state.counters["rss_mb"] = ResidentMb(client);
            // bob comes online in a client of his own.
            bob = SpawnIn({VELOR_CLIENT_PATH}, bobDir,
                              {"VELOR_REGISTRY_FILE=" + bobDir + "/registry", "XDG_RUNTIME_DIR=" + bobDir, "HOME=" + bobDir + "/home",
                               "VELOR_RESOURCE_DIR=" + SourceDir() + "/resources", "SDL_AUDIODRIVER=dummy"},
                              bobDir + "/client.log");
            if (!(mainWindowShown(bob) && signIn(bob, "bob")))
                bob = (kill(bob, SIGTERM), waitpid(bob, nullptr, 0), -1);
            // The alert that bob came online closes by itself first: that is not idling.
            std::this_thread::sleep_for(std::chrono::milliseconds(FRIEND_ALERT_LIFETIME_MS) + 1s);
            // A double click on bob, the row below alice's own, opens the conversation.
            RunQuiet({"sh", "-c", "w=$(xdotool search --onlyvisible --pid " + std::to_string(client) + " --name '^Velor$' | head -1); "
                                  "eval $(xdotool getwindowgeometry --shell $w); "
                                  "xdotool windowfocus --sync $w mousemove --sync $((X + 62)) $((Y + 205)) click 1 click 1"},
                     dir);
            conversation = bob > 0 && Eventually([&] {
                return RunQuiet({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(client), "--name", "^bob$"}, dir) == 0;
            }, 30s);
            if (conversation) {
                std::this_thread::sleep_for(1s);
                state.counters["wakeups_per_s_conversation"] = IdleFor10s(client).first;
            }
        }
        char conversationFigure[32] = "(no conversation window)";
        if (conversation)
            std::snprintf(conversationFigure, sizeof conversationFigure, "%.1f",
                          state.counters["wakeups_per_s_conversation"].value);
        std::printf("idle client, wake-ups a second (goal: at most 1): %.1f at the sign-in window, %.1f signed in, "
                    "%s with a conversation open\n",
                    signInWakeups, state.counters["wakeups_per_s_signed_in"].value, conversationFigure);
        std::printf("signed-in client: %.1f MB resident (goal: below 40 MB), %.1f ms of CPU in 10 s idle "
                    "(%.1f ms at the sign-in window)\n",
                    state.counters["rss_mb"].value, state.counters["cpu_ms_per_10s"].value, signInCpu);
    }
    for (pid_t pid : {bob, client, server, xvfb})
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    std::filesystem::remove_all(dir);
}
BENCHMARK(SignedInIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
