// A scripted private conversation window for the voice negotiation's tests: a real window whose
// procedure hands the link's messages to a CPrivateVoiceLink, skin buttons kept as plain
// states, and every notice, box and server message recorded. It can be made to go away in the
// middle of a handler, as a window the user closes during a nested wait does.
#pragma once

#include "app/PrivateVoiceLink.h"
#include "app/VoiceTalkControls.h"
#include "tests/Voice/voice_link_support.h"
#include "app/VoiceCallDispatch.h"
#include "network/Messages.h"
#include "tests/support/win_test.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace voicetest {

// What a client sent the server, as "kind peer" or "20 peer token port".
class RecordingSender : public IVoiceMessageSender {
public:
    int SendVoiceKind(int kind, LPCSTR peer) override
    {
        sent.push_back(std::to_string(kind) + " " + peer);
        return 1;
    }
    int SendVoiceConnectInfo(int32_t token, int port, LPCSTR peer) override
    {
        sent.push_back("20 " + std::string(peer));
        lastToken = token;
        lastPort = port;
        return 1;
    }
    std::vector<std::string> sent;
    int32_t lastToken = 0;
    int lastPort = 0;
};

// The conversation window's own part (its buttons, its voice-ready flag and SetVoiceActive)
// is played here as the window plays it; the link's part is the real one.
class ScriptedVoiceWindow : public IPrivateVoiceHost, public IVoiceTalkHost {
public:
    ScriptedVoiceWindow(const char* peer, IVoiceMessageSender& sender, const std::string& programFolder = ".")
        : m_Talk(*this), m_Link(*this, sender), m_Peer(peer), m_Folder(programFolder)
    {
        m_hWnd = velor::testing::CreateTestWindow(
            [this](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                if (m == WM_VOICE_OPENING)
                    ShowVoiceActive(true);
                else if (m == WM_VOICE_CLOSED)
                    m_Link.OnVoiceClosed();
                else if (m == WM_DESTROY) {
                    ShowVoiceActive(false);
                    // A window that goes ends the link it holds.
                    if (g_pVoiceLinkDlg == h)
                        GetSoundConnector().Close();
                    m_Talk.Detach();
                } else if (m == WM_NCDESTROY && m_bDeleteWithWindow) {
                    LRESULT r = DefWindowProcA(h, m, wp, lp);
                    m_hWnd = nullptr;
                    delete this;  // as a private window deletes itself
                    return r;
                }
                return DefWindowProcA(h, m, wp, lp);
            },
            nullptr, WS_POPUP, 0, peer);
        m_Talk.Attach(m_hWnd);
    }
    ~ScriptedVoiceWindow() override
    {
        m_bDeleteWithWindow = false;
        if (IsWindow(m_hWnd))
            DestroyWindow(m_hWnd);
    }

    // IVoiceTalkHost
    HWND GetTalkWindow() override { return m_hWnd; }
    bool IsVoiceReady() override { return m_bVoiceReady; }
    void SetVoiceReady(bool ready) override { m_bVoiceReady = ready; }
    bool IsButtonChecked(UINT id) override { return m_Checked[id]; }
    void SetButtonChecked(UINT id, bool checked) override { m_Checked[id] = checked; }
    void OnVoiceLevel(int level, int which) override { (which == 0 ? m_nMicrophoneLevel : m_nSpeakerLevel) = level; }
    CString GetProgramFolder() override { return m_Folder.c_str(); }

    // IPrivateVoiceHost
    HWND GetVoiceWindow() override { return m_hWnd; }
    CString GetPeerName() override { return m_Peer.c_str(); }
    CString GetDialogCaption() override { return ("(" + m_Peer + ")" + m_FriendText).c_str(); }
    CString GetFriendText() override { return m_FriendText.c_str(); }
    bool IsVoicePeerOnline() override { return m_bOnline; }
    void ShowVoiceActive(bool active) override
    {
        if (m_bVoiceReady == active)
            return;
        m_bVoiceReady = active;
        m_Checked[VOICE_RECORD_COMMAND] = false;
        if (active) {
            m_Checked[kVoiceButton] = true;
            ShowNotice("-", "System is now ready for send voice");
            return;
        }
        if (m_Checked[kTalkLock])
            ClickTalkLock();
        m_Checked[kVoiceButton] = false;
        ShowNotice("-", ("Your voice connection with user " + m_Peer + " is canceled").c_str());
    }
    void SetVoiceButtonChecked(bool checked) override { m_Checked[kVoiceButton] = checked; }
    void EndTalk() override
    {
        m_bTalking = false;
        m_Checked[kTalkButton] = false;
    }
    void ShowNotice(const CString& persian, const CString& english) override
    {
        m_PersianNotices.emplace_back(persian.GetString());
        m_Notices.emplace_back(english.GetString());
    }
    void ShowResultBox(const CString& text, const CString& caption) override
    {
        m_Boxes.push_back(std::string(caption.GetString()) + ": " + text.GetString());
    }

    // The user clicks a skin button: check buttons flip before the command runs.
    void ClickTalk()
    {
        if (m_Checked[kTalkLock])
            return;
        if (m_bTalking) {
            m_Talk.StopTalking();
            m_bTalking = false;
        } else {
            m_Talk.StartTalking();
            m_bTalking = true;
        }
        m_Checked[kTalkButton] = m_bTalking;
    }
    void ClickTalkLock()
    {
        m_Checked[kTalkLock] = !m_Checked[kTalkLock];
        m_Checked[kTalkButton] = m_Checked[kTalkLock];
        if (m_Checked[kTalkLock])
            m_Talk.StartTalking();
        else
            m_Talk.StopTalking();
    }
    void ClickRecord()
    {
        m_Checked[VOICE_RECORD_COMMAND] = !m_Checked[VOICE_RECORD_COMMAND];
        m_Talk.OnVoiceRecordToggle();
    }
    // From now on the window deletes this object when it is destroyed.
    void DeleteWithWindow() { m_bDeleteWithWindow = true; }

    static constexpr UINT kVoiceButton = 33002, kTalkButton = 33008, kTalkLock = 33032;

    HWND m_hWnd = nullptr;
    CVoiceTalkControls m_Talk;
    CPrivateVoiceLink m_Link;
    std::string m_Peer;
    std::string m_FriendText = "Reza";
    std::string m_Folder;
    bool m_bOnline = true;
    bool m_bVoiceReady = false;
    bool m_bTalking = false;
    int m_nMicrophoneLevel = 0;
    int m_nSpeakerLevel = 0;
    bool m_bDeleteWithWindow = false;
    std::map<UINT, bool> m_Checked;
    std::vector<std::string> m_Notices;  // the English twins
    std::vector<std::string> m_PersianNotices;
    std::vector<std::string> m_Boxes;  // "caption: text"
};

// The main window as the voice dispatcher sees it: the open private windows by peer name.
class ScriptedDispatchHost : public IVoiceDispatchHost {
public:
    explicit ScriptedDispatchHost(IVoiceMessageSender& sender) : m_Sender(sender) {}
    HWND FindChatWindow(const CString& sender) override
    {
        for (auto& w : m_Windows)
            if (IsWindow(w->m_hWnd) && sender.CompareNoCase(w->m_Peer.c_str()) == 0)
                return w->m_hWnd;
        return nullptr;
    }
    HWND OpenChatWindowFor(const CString& sender) override
    {
        if (HWND found = FindChatWindow(sender))
            return found;
        m_Windows.push_back(std::make_unique<ScriptedVoiceWindow>(sender.GetString(), m_Sender));
        return m_Windows.back()->m_hWnd;
    }
    void HandToWindow(HWND window, const MsgHolderStruct& holder) override
    {
        if (ScriptedVoiceWindow* w = WindowOf(window))
            w->m_Link.OnServerMessage(holder);
        handed.push_back(window);
    }
    ScriptedVoiceWindow* WindowOf(HWND window)
    {
        for (auto& w : m_Windows)
            if (w->m_hWnd == window)
                return w.get();
        return nullptr;
    }
    ScriptedVoiceWindow* Window(const char* peer)
    {
        return WindowOf(FindChatWindow(peer));
    }

    IVoiceMessageSender& m_Sender;
    std::vector<std::unique_ptr<ScriptedVoiceWindow>> m_Windows;
    std::vector<HWND> handed;
};

// The records of a voice clip file (an 18-byte header, then a u32 length and that many bytes
// per packet sent); -1 when the last record is cut or the header is missing.
inline int ClipRecords(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 18)
        return -1;
    size_t at = 18;
    int records = 0;
    while (at + 4 <= bytes.size()) {
        at += 4 + (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<size_t>(bytes[at + 3]) << 24));
        ++records;
    }
    return at == bytes.size() ? records : -1;
}

// The program's connector outlives each test: its link is closed and the test's hooks (which
// point into the test) are taken off.
inline void ForgetConnectorHooks()
{
    CSoundConnector& connector = GetSoundConnector();
    connector.Close();
    connector.m_bRefuseWithoutAsking = false;
    connector.m_pUserData = nullptr;
    connector.m_pOnAudioSent = nullptr;
    connector.m_pOnLevel = nullptr;
}

// The voice link tests' fixture without the thread reset between tests: the program's voice
// connector and server socket live from one test to the next, and so must the socket layer's
// hidden window that they were registered with.
class VoiceAppTest : public VoiceLinkTest {
protected:
    void SetUp() override
    {
        ::testing::Test::SetUp();
        InstallFileDriver();
        SetUpLink();
    }
    void TearDown() override
    {
        ForgetConnectorHooks();
        TearDownLink();
        velor::test::PumpPending();
        RemoveFileDriver();
        ::testing::Test::TearDown();
    }
};

// A server message as the client's connection hands it on.
inline std::unique_ptr<MsgHolderStruct> NameKind(uint16_t kind, const char* sender)
{
    auto holder = std::make_unique<MsgHolderStruct>();
    holder->CreateByKind(kind);
    static_cast<CMsgRequestForVoice*>(holder->message.get())->name = sender;
    return holder;
}
inline std::unique_ptr<MsgHolderStruct> ConnectInfo(const char* sender, int32_t token, int port,
                                                    const char* address = "127.0.0.1")
{
    auto holder = std::make_unique<MsgHolderStruct>();
    holder->CreateByKind(MSG_VOICE_CONNECT_INFO);
    auto* message = static_cast<CMsgConnectVoice*>(holder->message.get());
    message->name = sender;
    message->address = address;
    message->token = token;
    message->port = port;
    return holder;
}

}  // namespace voicetest
