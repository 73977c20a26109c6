// Sharing a camera in a chat room, end to end: alice is the program (a synthetic camera, no sound
// card) under an X server of the test's own, driven through its windows with xdotool; reza is a
// scripted member of the development server (a raw client and a raw share link). Both moderate
// the room, so both may share and nobody's speaking is held.
//
// alice opens the share window from the room: her link is tied to her by the server. reza's
// frames (a magenta picture) are relayed to alice and fill her share view. After "Share Webcam"
// nothing of alice's reaches reza until she holds the talk button; while she holds it her
// camera's frames come, whole JPEGs of half the camera's size showing its eight colour bars
// (ImageMagick decodes them). With the talk lock on, "Stop Sharing" ends her link at the server,
// and after that nothing of hers arrives; sharing again brings her frames back. A share link from
// an address where nobody is signed in is closed at once. With VELOR_SCREENSHOT_DIR set, the
// room with the share window is kept there as room_webcam_share.png.
#include "devserver/wire.h"
#include "tests/app/client/client_launch.h"
#include "tests/app/peer_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace velor::testing;

// Places in the main window, the room list and the room window (template 105).
constexpr int kRoomsButtonX = 81, kRoomsButtonY = 86;
constexpr int kFirstRoomX = 40, kFirstRoomY = 45;
constexpr int kShareButtonX = 28, kShareButtonY = 283;  // the room's share-webcam skin button
constexpr int kTalkX = 390, kTalkY = 307;               // the room's talk button
constexpr int kTalkLockX = 49, kTalkLockY = 308;        // and its talk lock
// "Share Webcam" and "Stop Sharing" in the share window (template 323).
constexpr int kShareWebcamX = 172, kStopSharingX = 278, kShareButtonsY = 330;
constexpr int kShareWebcamPort = 4013;                  // + 5 x server index 0

// A raw TCP link to the server's share port, from a loopback address of its choice.
class RawShareLink {
public:
    RawShareLink(const std::string& server, const char* from = nullptr)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                return;
        }
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kShareWebcamPort);
        inet_pton(AF_INET, server.c_str(), &addr.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawShareLink()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Connected() const { return connected_; }

    bool SendFrame(const std::string& jpeg)
    {
        std::string frame = "@@@";
        frame += '\0';
        for (int i = 0; i < 4; ++i)
            frame += char((jpeg.size() >> (8 * i)) & 0xff);
        frame += jpeg;
        return send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }

    // The next whole webcam frame's JPEG within `limit`; nothing when none came or the link closed.
    std::optional<std::string> NextFrame(std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (buffer_.size() >= 8) {
                if (buffer_.compare(0, 3, "@@@") != 0)
                    return std::nullopt;  // a torn or foreign stream
                uint32_t length = 0;
                for (int i = 0; i < 4; ++i)
                    length |= uint32_t(uint8_t(buffer_[size_t(4 + i)])) << (8 * i);
                if (buffer_.size() >= 8 + size_t(length)) {
                    std::string jpeg = buffer_.substr(8, length);
                    buffer_.erase(0, 8 + size_t(length));
                    return jpeg;
                }
            }
            if (!Fill(until))
                return std::nullopt;
        }
    }

    // The server closed the link within `limit` (what was sent before is read and dropped).
    bool WaitClosed(std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (Fill(until)) {
        }
        return closed_;
    }

private:
    bool Fill(std::chrono::steady_clock::time_point until)
    {
        if (closed_)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, size_t(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// Width and height from a JPEG's start-of-frame marker (baseline or progressive); 0 x 0 when it
// is not a whole JPEG.
std::pair<int, int> JpegSize(const std::string& jpeg)
{
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (jpeg.size() < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[jpeg.size() - 2] != 0xFF || b[jpeg.size() - 1] != 0xD9)
        return {0, 0};
    for (size_t at = 2; at + 9 < jpeg.size();) {
        if (b[at] != 0xFF)
            return {0, 0};
        const unsigned marker = b[at + 1];
        const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return {int(b[at + 7]) << 8 | b[at + 8], int(b[at + 5]) << 8 | b[at + 6]};
        at += 2 + length;
    }
    return {0, 0};
}

// How many of the synthetic camera's eight bars (white, yellow, cyan, green, magenta, red, blue,
// black) a JPEG shows across its middle row, each within a JPEG's error; ImageMagick decodes it.
int BarsAcrossTheMiddle(const std::string& folder, const std::string& jpeg)
{
    const std::string in = folder + "/frame.jpg", out = folder + "/frame.ppm";
    std::ofstream(in, std::ios::binary) << jpeg;
    if (XvfbServer::Run({"convert", in, "-depth", "8", out}) != 0)
        return 0;
    const std::string data = ReadWholeFile(out);
    std::stringstream header(data);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    header >> magic >> width >> height >> maxValue;
    const size_t start = size_t(header.tellg()) + 1;
    if (magic != "P6" || data.size() < start + size_t(width * height * 3))
        return 0;
    static const int kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    bool seen[8] = {};
    for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const unsigned char*>(&data[start + size_t(((height / 2) * width + x) * 3)]);
        for (int b = 0; b < 8; ++b)
            if (std::abs(p[0] - kBars[b][0]) < 40 && std::abs(p[1] - kBars[b][1]) < 40 && std::abs(p[2] - kBars[b][2]) < 40)
                seen[b] = true;
    }
    return int(std::count(std::begin(seen), std::end(seen), true));
}

class RoomWebcamShareEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "SDL's X11 driver under AddressSanitizer (see the display tests)";
#endif
        if (!x_.Running())
            GTEST_SKIP() << "no Xvfb";
        if (XvfbServer::Run({"xdotool", "version"}) != 0)
            GTEST_SKIP() << "no xdotool";
        char dir[] = "/tmp/velor-roomshare-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        processes_.folder = root_;
        const char* keep = std::getenv("VELOR_SCREENSHOT_DIR");
        shots_ = keep ? keep : "";

        // The room's voice endpoint is the server's own relay (a free port), so the talk button
        // is live.
        const std::string data = "account alice alice123 privileged Alice\n"
                                 "account reza reza123 privileged Reza\n"
                                 "room 1 127.0.0.1:0 alice,reza Lobby\n";
        devserver::Directory directory;
        std::string error;
        ASSERT_TRUE(devserver::Directory::Parse(data, directory, error)) << error;
        server_ = StartAtLoopbackAddress(address_, error, [&](const std::string& address, std::string& e) {
            devserver::ServerOptions options = LoopbackOptions(address);
            options.sharePort = kShareWebcamPort;
            options.log = [this](const std::string& line) { log_.push_back(line); };
            return StartServerWith(directory, std::move(options), e);
        });
        ASSERT_TRUE(server_) << error;
    }

    void TearDown() override
    {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGTERM);
            WaitExit(pid_, 10s);
        }
        if (server_)
            server_->Stop();
    }

    std::string ServerLog()
    {
        server_->IsOnline(u"");
        std::string all;
        for (const std::string& line : log_)
            all += line + "\n";
        return all;
    }

    std::string ClientLog() { return ReadWholeFile(root_ + "/alice/client.log"); }

    // alice starts, signs in and enters the Lobby from the room list.
    void StartAliceInTheRoom()
    {
        const std::string folder = root_ + "/alice";
        PrepareClientFolder(folder, address_);
        chmod(root_.c_str(), 0700);
        const std::vector<std::string> env =
            ClientEnvironment(folder, root_, {"VELOR_AUDIO_DRIVER=file", "VELOR_CAMERA=synthetic"});
        const std::vector<std::string> before = VisibleWindows();
        pid_ = SpawnClient(folder, env);
        processes_.pids.push_back(pid_);
        main_ = NewWindowTitled(before, "Velor");
        ASSERT_FALSE(main_.empty()) << ClientLog();
        ASSERT_TRUE(SignInThroughWindows(main_, "alice", "alice123", root_));
        ASSERT_TRUE(server_->WaitOnline(u"alice", true, 30s)) << ServerLog();
        // The day's start page opens over the desktop: closed, so it covers no button.
        ASSERT_FALSE(CloseStartPage(root_, "", pid_).empty());
        ClickAt(main_, kRoomsButtonX, kRoomsButtonY);
        const std::string list = WindowOf(pid_, "Chat rooms");
        ASSERT_FALSE(list.empty()) << ServerLog();
        ClickAt(list, kFirstRoomX, kFirstRoomY, 2);
        room_ = WindowOf(pid_, "Lobby");
        ASSERT_FALSE(room_.empty()) << ServerLog() << ClientLog();
        Xdotool({"windowmove", "--sync", room_, "0", "300"});
    }

    // Magenta pixels of the screen inside the window.
    int Magenta(const std::string& window)
    {
        const Geometry g = WindowGeometry(window);
        const Screen s = Capture(root_, "root", "");
        int n = 0;
        for (int y = std::max(g.y, 0); y < std::min(g.y + g.height, s.height); ++y)
            for (int x = std::max(g.x, 0); x < std::min(g.x + g.width, s.width); ++x) {
                const auto* p = reinterpret_cast<const unsigned char*>(&s.pixels[size_t(y * s.width + x) * 3]);
                n += p[0] > 200 && p[1] < 60 && p[2] > 200;
            }
        return n;
    }

    // The room's share button, clicked again when a loaded machine let the click go by before
    // the button took it (a second click while the window exists does nothing); the share window
    // that opens, or empty.
    std::string OpenShareWindow()
    {
        const std::vector<std::string> before = VisibleWindows();
        std::string found;
        Eventually([&] {
            ClickAt(room_, kShareButtonX, kShareButtonY);
            return Eventually([&] {
                for (const std::string& w : NewWindows(before))
                    if (Xdotool({"getwindowname", w}) == "Webcam\n")
                        found = w;
                return !found.empty();
            }, 5s);
        }, 60s);
        return found;
    }

    // The part of the screen that holds the room and the share window, kept as an image.
    void KeepRoomAndShare(const std::string& share, const std::string& path)
    {
        const Geometry a = WindowGeometry(room_), b = WindowGeometry(share);
        const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
        const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
        const std::string whole = root_ + "/screen.png";
        XvfbServer::Run({"import", "-window", "root", whole});
        XvfbServer::Run({"convert", whole, "-crop",
                         std::to_string(right - left) + "x" + std::to_string(bottom - top) + "+" + std::to_string(left) +
                             "+" + std::to_string(top),
                         "+repage", path});
    }

    // Whether a frame of alice's reaches reza's link within `limit`.
    std::optional<std::string> FrameForReza(std::chrono::milliseconds limit) { return reza_->NextFrame(limit); }

    XvfbServer x_;
    StartedProcesses processes_;
    std::string root_, shots_, address_, main_, room_;
    std::vector<std::string> log_;
    std::unique_ptr<devserver::Server> server_;
    pid_t pid_ = -1;
    std::unique_ptr<RawShareLink> reza_;
};

TEST_F(RoomWebcamShareEndToEnd, FramesFlowWhileTheTalkButtonIsHeldAndStopWithStopSharing)
{
    ASSERT_NO_FATAL_FAILURE(StartAliceInTheRoom());
    // alice entered with her camera.
    EXPECT_TRUE(server_->WaitForReceived([](const devserver::ReceivedFrame& f) {
        return f.frame.kind == 117 && f.user == u"alice" && devserver::DecodeText(f.frame.payload).ends_with(u";1");
    }, 10s)) << ServerLog();

    // reza comes into the room with a camera of his own.
    auto reza = velor::test::PeerClient::SignIn(address_, 4010, u"reza", u"reza123");
    ASSERT_TRUE(reza);
    ASSERT_TRUE(reza->Send(117, u"1;1"));
    ASSERT_TRUE(reza->WaitFor(30));

    // The share button opens the share window; alice may share (she moderates), so her link
    // connects at once and the server ties it to her (she entered with a camera first).
    const std::string share = OpenShareWindow();
    ASSERT_FALSE(share.empty()) << ClientLog();
    Xdotool({"windowmove", "--sync", share, "590", "300"});
    ASSERT_TRUE(server_->WaitShareCount(1, 20s)) << ServerLog();
    reza_ = std::make_unique<RawShareLink>(address_);
    ASSERT_TRUE(reza_->Connected());
    ASSERT_TRUE(server_->WaitShareCount(2, 20s)) << ServerLog();

    // reza's frames come to alice's share view.
    ASSERT_EQ(XvfbServer::Run({"convert", "-size", "320x240", "xc:#ff00ff", "-quality", "90", root_ + "/magenta.jpg"}), 0);
    const std::string magenta = ReadWholeFile(root_ + "/magenta.jpg");
    ASSERT_EQ(JpegSize(magenta), (std::pair<int, int>{320, 240}));
    // The picture (320 x 240) all magenta: not her own camera's bars, which have a little.
    const auto showsReza = [&] { return Magenta(share) > 320 * 240 * 9 / 10; };
    EXPECT_TRUE(Eventually([&] {
        reza_->SendFrame(magenta);
        return showsReza();
    }, 20s)) << "reza's picture does not show in alice's share window\n" << ClientLog();

    // "Share Webcam": nothing of alice's goes out while the talk button is not held.
    ClickAt(share, kShareWebcamX, kShareButtonsY);
    EXPECT_FALSE(FrameForReza(2500ms)) << "a frame left before the talk button was held";

    // alice holds the talk button: her camera's frames (640 x 480 halved) reach reza whole.
    const Geometry r = WindowGeometry(room_);
    Xdotool({"mousemove", "--sync", std::to_string(r.x + kTalkX), std::to_string(r.y + kTalkY)});
    Xdotool({"mousedown", "1"});
    for (int i = 0; i < 3; ++i) {
        reza_->SendFrame(magenta);
        std::optional<std::string> jpeg = FrameForReza(10s);
        ASSERT_TRUE(jpeg) << "no frame while the talk button is held\n" << ServerLog() << ClientLog();
        EXPECT_EQ(JpegSize(*jpeg), (std::pair<int, int>{320, 240}));
        EXPECT_EQ(BarsAcrossTheMiddle(root_, *jpeg), 8) << "not her camera's picture";
    }
    if (!shots_.empty()) {
        // The room and the share window showing reza, while alice talks.
        EXPECT_TRUE(Eventually([&] {
            reza_->SendFrame(magenta);
            return showsReza();
        }, 20s));
        KeepRoomAndShare(share, shots_ + "/room_webcam_share.png");
    }
    Xdotool({"mouseup", "1"});

    // The talk lock keeps her talking; "Stop Sharing" then ends her link at the server at once,
    // and nothing of hers arrives after it although she still talks.
    ClickAt(room_, kTalkLockX, kTalkLockY);
    ASSERT_TRUE(FrameForReza(10s)) << "no frame with the talk lock on\n" << ServerLog();
    ASSERT_TRUE(ClickUntil(share, kStopSharingX, kShareButtonsY, [&] { return server_->WaitShareCount(1, 10s); }))
        << ServerLog();
    while (FrameForReza(100ms)) {
    }
    EXPECT_FALSE(FrameForReza(3000ms)) << "a frame after Stop Sharing";

    // Sharing again opens the camera and the link anew, and the frames come again.
    ASSERT_TRUE(ClickUntil(share, kShareWebcamX, kShareButtonsY, [&] { return server_->WaitShareCount(2, 10s); }))
        << ServerLog();
    std::optional<std::string> again = FrameForReza(10s);
    ASSERT_TRUE(again) << "no frame after sharing again\n" << ServerLog() << ClientLog();
    EXPECT_EQ(JpegSize(*again), (std::pair<int, int>{320, 240}));
    ClickAt(room_, kTalkLockX, kTalkLockY);

    // A share link from an address where nobody is signed in is closed at once.
    RawShareLink stranger(address_, "127.0.0.77");
    ASSERT_TRUE(stranger.Connected());
    EXPECT_TRUE(stranger.WaitClosed(10s));
    EXPECT_TRUE(server_->WaitShareCount(2, 5s)) << "alice's and reza's links stay";
}

}  // namespace
