// The webcam link's tests: a camera object that records what the link asks of it, windows that
// count the link's messages, a raw peer speaking to a connector over loopback byte by byte, and
// webcam frames that say which frame they are.
#pragma once

#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/MyDialog.h"
#include "Webcam/WebcamConnector.h"
#include "network/ServerConnection.h"
#include "platform/display/paint.h"
#include "platform/res/resource.h"
#include "platform/win/clock.h"
#include "tests/network/socket_test_support.h"
#include "tests/support/win_test.h"


#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace webcamlink {

using Bytes = std::string;

inline Bytes TokenOf(int32_t token)
{
    Bytes out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint32_t>(token) >> (8 * i)) & 0xFF));
    return out;
}

// A webcam frame: "@@@", spare 0, 32-bit little-endian length, then `length` bytes that all
// hold the frame's number (so a torn or mixed frame shows).
inline Bytes Frame(int number, uint32_t length)
{
    Bytes out = "@@@";
    out.push_back('\0');
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    out.append(length, static_cast<char>(number & 0xFF));
    return out;
}

// Cuts a stream of frames; false when a frame is torn or its body is not one number.
inline bool CutFrames(const Bytes& stream, std::vector<int>* numbers, std::string* why)
{
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 8 || stream.compare(at, 3, "@@@") != 0) {
            *why = "no header at " + std::to_string(at);
            return false;
        }
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<uint32_t>(static_cast<unsigned char>(stream[at + 4 + i])) << (8 * i);
        if (stream.size() - at - 8 < length) {
            *why = "torn frame at " + std::to_string(at);
            return false;
        }
        const char n = stream[at + 8];
        if (stream.find_first_not_of(n, at + 8) < at + 8 + length) {
            *why = "mixed frame at " + std::to_string(at);
            return false;
        }
        numbers->push_back(static_cast<unsigned char>(n));
        at += 8 + length;
    }
    return true;
}

// The camera object as the link sees it.
struct FakeCam : TWebCamCallbacks {
    struct Started {
        BOOL sender;
        BOOL viaServer;
    };
    std::vector<Started> starts;
    int stops = 0;
    Bytes data;
    HRESULT startResult = S_OK;
    HRESULT OnData(const BYTE* p, DWORD n) override
    {
        data.append(reinterpret_cast<const char*>(p), n);
        return S_OK;
    }
    HRESULT Start(BOOL sender, BOOL viaServer) override
    {
        starts.push_back({sender, viaServer});
        return startResult;
    }
    HRESULT Stop() override
    {
        ++stops;
        return S_OK;
    }
};

// A client socket the test drives itself (blocking writes, reads that do not wait); in
// webcam_raw_client_test.cpp, away from the platform's socket names.
class RawClient {
public:
    virtual ~RawClient() = default;
    // receiveBuffer > 0 makes the client's receive buffer that small (a slow reader).
    static std::unique_ptr<RawClient> Connect(int port, int receiveBuffer = 0);
    virtual bool Write(const Bytes& b) = 0;
    // Whatever has arrived now; notes the peer's end.
    virtual Bytes ReadAvailable() = 0;
    // Whether the peer ended; what arrived meanwhile is kept for TakeReceived.
    virtual bool Closed() = 0;
    virtual Bytes TakeReceived() = 0;
    virtual void Close() = 0;
};

// What a window holding the link was told.
struct LinkLog {
    int connected = 0;
    int closed = 0;
};

class WebcamLinkTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        velor::platform::UseRealClock();
        velor::platform::UseHeadlessDisplay();
        const char* source = std::getenv("VELOR_SOURCE_DIR");
        velor::platform::SetResourceFolder(std::string(source ? source : ".") + "/resources");
        InstallIranSystemCharacterMap();
        m_savedBase = g_nWebcamBasePort;
        g_nWebcamBasePort = 0;  // any free port
        m_savedDeadline = g_nWebcamHandshakeDeadlineMs;
        g_nWebcamHandshakeDeadlineMs = 1000;
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "a message box was left open";
            d.EndDialog(-1);
        });
    }
    void TearDown() override
    {
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        for (HWND w : m_windows)
            if (IsWindow(w))
                DestroyWindow(w);
        g_pWebcamLinkDlg = nullptr;
        g_nWebcamBasePort = m_savedBase;
        g_nWebcamHandshakeDeadlineMs = m_savedDeadline;
        WinThreadTest::TearDown();
    }
    HWND LinkWindow(LinkLog* log, const char* title = "reza")
    {
        HWND w = velor::testing::CreateTestWindow(
            [log](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == WM_WEBCAM_CONNECTED)
                    ++log->connected;
                if (m == WM_WEBCAM_CLOSED)
                    ++log->closed;
                return DefWindowProcA(h, m, wp, lp);
            },
            nullptr, WS_POPUP, 0, title);
        m_windows.push_back(w);
        return w;
    }
    // Answers every box with `answer` and counts them.
    void AnswerBoxes(int answer)
    {
        CDialog::SetModalShownHandler([this, answer](CDialog& d) {
            ++m_boxes;
            d.EndDialog(answer);
        });
    }
    template <typename Pred>
    static bool Until(Pred pred, int ms = 60000)
    {
        return velor::test::PumpUntil(pred, ms);
    }

    std::vector<HWND> m_windows;
    int m_boxes = 0;
    int m_savedBase = 4013;
    UINT m_savedDeadline = 10000;
};

}  // namespace webcamlink
