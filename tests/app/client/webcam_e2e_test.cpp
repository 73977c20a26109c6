// A friend's camera, end to end with real programs: the client signed in as alice and
// velor-webcam signed in as bob (the synthetic camera), both through the development server at
// a loopback address of the test's own, under an X server of the test's own. alice answers the
// offer box with a click, the webcam window shows bob's pictures (the picture changes from one
// screenshot to the next), "Send My Webcam" streams hers back, and both of bob's recordings and
// alice's recording of bob (her window's "Save" box) read as movies with ffprobe. A refusal ends
// the tool, and bob going offline closes alice's webcam window. With VELOR_SCREENSHOT_DIR set,
// the webcam window is kept there as webcam_window.png.
#include "tests/app/client/client_launch.h"
#include "tests/support/webcamoffer/WebcamOfferPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;
namespace fs = std::filesystem;

const char kAccounts[] =
    "account alice alice123 ordinary Alice\n"
    "account bob bob123 ordinary Bob\n"
    "friend alice bob\n";

// Where the yes and no buttons of a two-button box stand, from its bottom.
constexpr int kBoxYesX = 184, kBoxNoX = 131, kBoxButtonFromBottom = 26;

class WebcamEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x_.Running())
            GTEST_SKIP() << "no Xvfb";
        if (XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        char dir[] = "/tmp/velor-webcam-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        chmod(root_.c_str(), 0700);
        processes_.folder = root_;
        const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
        shots_ = keep ? keep : "";
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(kAccounts, directory, error)) << error;
        ASSERT_TRUE(server_.Start(directory, error)) << error;

        // alice's client, signed in through its windows.
        folder_ = root_ + "/alice";
        PrepareClientFolder(folder_, server_.Address());
        const std::vector<std::string> before = VisibleWindows();
        // alice has a camera too, for "Send My Webcam".
        client_ = SpawnClient(folder_, ClientEnvironment(folder_, root_, {"VELOR_CAMERA=synthetic", "VELOR_CAMERA_SIZE=320x240"}));
        processes_.pids.push_back(client_);
        const std::string mainWindow = NewWindowTitled(before, "Velor");
        ASSERT_FALSE(mainWindow.empty()) << ReadWholeFile(folder_ + "/client.log");
        ASSERT_TRUE(SignInThroughWindows(mainWindow, "alice", "alice123", root_));
        ASSERT_TRUE(server_->WaitOnline(u"alice", true, 30s));
        EXPECT_FALSE(CloseStartPage(root_, "", client_).empty());
        tool_ = root_ + "/bob";
        fs::create_directories(tool_);
        ASSERT_TRUE(PointClientAt(tool_, server_.Address()));
    }

    // velor-webcam as bob, offering to alice; its pid.
    pid_t StartTool(const std::vector<std::string>& extra)
    {
        std::vector<std::string> argv = {VELOR_WEBCAM_TOOL, "--user", "bob", "--password", "bob123", "--to", "alice",
                                         "--listen-port", "0", "--rate", "5", "--timeout", "90", "--folder", tool_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const pid_t pid = SpawnIn(argv, tool_, {"VELOR_CAMERA=synthetic", "VELOR_CAMERA_SIZE=320x240"}, tool_ + "/tool.log");
        processes_.pids.push_back(pid);
        return pid;
    }
    std::string ToolLog() { return ReadWholeFile(tool_ + "/tool.log"); }
    std::string ClientLog() { return ReadWholeFile(folder_ + "/client.log"); }

    // The offer's box in alice's client (the program's boxes leave their title empty: the
    // caption is their own drawing; the box is the untitled window of the box's width), answered
    // with a click on the button at `x`.
    void AnswerOffer(int x)
    {
        std::string box;
        Eventually([&] {
            for (const std::string& w :
                 Lines(Xdotool({"search", "--onlyvisible", "--pid", std::to_string(client_), "--name", ""}))) {
                const Geometry g = WindowGeometry(w);
                if (Xdotool({"getwindowname", w}) == "\n" && g.width > 300 && g.width < 330 && g.height > 150)
                    box = w;
            }
            return !box.empty();
        }, 30s);
        ASSERT_FALSE(box.empty()) << ToolLog() << ClientLog();
        const Geometry g = WindowGeometry(box);
        ClickAt(box, x, g.height - kBoxButtonFromBottom);
    }
    // alice's webcam window (its title says the size of the last frame: "Webcam (size = N)").
    std::string WebcamWindow()
    {
        std::string found;
        Eventually([&] {
            const std::vector<std::string> ids =
                Lines(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(client_), "--name", "^Webcam"}));
            found = ids.empty() ? "" : ids.front();
            return !found.empty();
        }, 30s);
        return found;
    }
    bool WebcamWindowGone()
    {
        return Eventually([&] {
            return Lines(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(client_), "--name", "^Webcam"}))
                .empty();
        }, 30s);
    }
    // The pixels of a rectangle of the window (client coordinates), as the screen shows them.
    std::string Pixels(const std::string& window, int left, int top, int width, int height)
    {
        const Geometry g = WindowGeometry(window);
        const Screen s = Capture(root_, "root", "");
        std::string out;
        for (int y = g.y + top; y < g.y + top + height && y < s.height; ++y)
            out += s.pixels.substr(size_t((y * s.width + g.x + left) * 3), size_t(width * 3));
        return out;
    }
    static int ExitOf(pid_t pid, std::chrono::milliseconds limit = 60s) { return WaitExit(pid, limit); }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // The movies recorded in `sub` (Sent or Received) of the tool's SavedWebcam folder.
    std::vector<std::string> Movies(const std::string& sub, const std::string& folder = "")
    {
        std::vector<std::string> found;
        std::error_code e;
        for (const auto& f : fs::directory_iterator((folder.empty() ? tool_ : folder) + "/SavedWebcam/" + sub, e))
            found.push_back(f.path().string());
        return found;
    }
    // What ffprobe says of a movie's video stream: "codec,width,height,frames".
    static std::string Probe(const std::string& path)
    {
        std::string out;
        XvfbServer::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                         "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path},
                        &out);
        return out;
    }

    XvfbServer x_;
    StartedProcesses processes_;
    LoopbackDevserver server_;
    std::string root_, shots_, folder_, tool_;
    pid_t client_ = -1;
};

TEST_F(WebcamEndToEndTest, AFriendsCameraIsWatchedAndTheOwnSentBack)
{
    const pid_t tool = StartTool({"--until-received", "8", "--record-sent", "--record-received"});
    ASSERT_NO_FATAL_FAILURE(AnswerOffer(kBoxYesX));
    const std::string webcam = WebcamWindow();
    ASSERT_FALSE(webcam.empty()) << ToolLog() << ClientLog();

    // bob's pictures in the left picture (8, 8, 320 x 240 of the client area): they move.
    std::vector<std::string> shots;
    ASSERT_TRUE(Eventually([&] {
        shots.push_back(Pixels(webcam, 8, 8, 320, 240));
        return shots.size() >= 3 && shots[shots.size() - 1] != shots[shots.size() - 2] &&
               shots[shots.size() - 2] != shots[shots.size() - 3];
    }, 30s)) << ToolLog();
    if (!shots_.empty())
        Capture(root_, webcam, shots_ + "/webcam_window.png");
    // alice records bob's pictures with the left "Save" box (8, 256, 56 x 18): it shows checked.
    const std::string unchecked = Pixels(webcam, 8, 256, 56, 18);
    ASSERT_TRUE(ClickUntil(webcam, 8 + 10, 256 + 9, [&] {
        return Eventually([&] { return Pixels(webcam, 8, 256, 56, 18) != unchecked; }, 10s);
    })) << ClientLog();

    // "Send My Webcam" (494, 292, 158 x 28): alice's camera goes back to bob.
    ASSERT_TRUE(ClickUntil(webcam, 494 + 79, 292 + 14, [&] {
        return Eventually([&] { return ToolLog().find("received frame 1") != std::string::npos; }, 20s);
    })) << ToolLog() << ClientLog();

    // The tool ends the link once alice's pictures came (on a loaded machine a fixed time can pass
    // before her camera starts): alice's webcam window goes, bob's tool ends well.
    EXPECT_EQ(ExitOf(tool), int(WebcamOfferResult::Streamed)) << ToolLog();
    EXPECT_TRUE(WebcamWindowGone());
    EXPECT_EQ(waitpid(client_, nullptr, WNOHANG), 0) << "the client ended";

    // Both of bob's recordings, and alice's of bob, are movies of frames of 320 x 240.
    for (const auto& [sub, folder] : std::vector<std::pair<std::string, std::string>>{
             {"Sent", tool_}, {"Received", tool_}, {"Received", folder_}}) {
        SCOPED_TRACE(folder + "/" + sub);
        const std::vector<std::string> movies = Movies(sub, folder);
        ASSERT_EQ(movies.size(), 1u);
        const std::string probed = Probe(movies[0]);
        EXPECT_NE(probed.find(",320,240,"), std::string::npos) << probed;
        const int frames = std::atoi(probed.substr(probed.rfind(',') + 1).c_str());
        EXPECT_GT(frames, 2) << probed;
    }
}

TEST_F(WebcamEndToEndTest, ARefusalEndsTheToolAndOpensNoWebcamWindow)
{
    const pid_t tool = StartTool({});
    ASSERT_NO_FATAL_FAILURE(AnswerOffer(kBoxNoX));
    EXPECT_EQ(ExitOf(tool), int(WebcamOfferResult::Refused)) << ToolLog();
    EXPECT_TRUE(Lines(Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(client_), "--name", "^Webcam"})).empty());
}

TEST_F(WebcamEndToEndTest, TheFriendGoingOfflineClosesTheWebcamWindowAndASecondLinkConnects)
{
    pid_t tool = StartTool({});
    ASSERT_NO_FATAL_FAILURE(AnswerOffer(kBoxYesX));
    ASSERT_FALSE(WebcamWindow().empty()) << ToolLog() << ClientLog();
    // bob's program ends without a word: the server tells alice that he went offline.
    kill(tool, SIGKILL);
    WaitExit(tool, 10s);
    ASSERT_TRUE(server_->WaitOnline(u"bob", false, 30s));
    EXPECT_TRUE(WebcamWindowGone()) << ClientLog();
    EXPECT_EQ(waitpid(client_, nullptr, WNOHANG), 0) << "the client ended";

    // bob comes back and offers again: the second link of alice's process connects.
    tool = StartTool({"--seconds", "3"});
    ASSERT_NO_FATAL_FAILURE(AnswerOffer(kBoxYesX));
    ASSERT_FALSE(WebcamWindow().empty()) << ToolLog() << ClientLog();
    EXPECT_EQ(ExitOf(tool), int(WebcamOfferResult::Streamed)) << ToolLog();
    EXPECT_GT(Count(ToolLog(), "sent frame"), 0) << ToolLog();
}

}  // namespace
