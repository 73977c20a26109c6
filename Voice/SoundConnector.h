// CSoundConnector: one push-to-talk voice conversation over one TCP connection, either a
// direct link between two clients (a listener and a caller proving themselves with a link
// token) or a chat room's link to its voice endpoint (opened with a hello). There is one
// connector in the program (g_SoundConnector); ClaimVoiceConnector decides which conversation
// window holds it. Everything runs on the GUI thread: socket events come through the socket
// layer's hidden window, wave driver events through the connector's sink window.
#pragma once

#include "Voice/GsmCodec.h"
#include "Voice/VoiceLinkState.h"
#include "Voice/VoicePacket.h"
#include "network/ConnectionSocket.h"
#include "platform/framework/file.h"
#include "platform/media/mmsystem.h"

#include <cstdint>
#include <vector>

#define WM_VOICE_CLOSED (WM_USER + 122)
#define WM_VOICE_OPENING (WM_USER + 123)
// Posted to the connector's own sink window: a listener whose place is free takes the next
// connection waiting.
#define WM_TAKE_WAITING_CALLER (WM_USER + 124)

// The last error of a link ended by a packet it could not take.
constexpr int kVoiceProtocolError = 0xFF00;

enum VoiceRole : int {
    VOICE_ROLE_LISTENER = 0,
    VOICE_ROLE_CALLER = 1,
    VOICE_ROLE_CLOSED = 2,
};

class CSoundConnector;

// side 0: captured and sent; side 1: received and played.
enum VoiceLevelSide : int { VOICE_LEVEL_SENT = 0, VOICE_LEVEL_PLAYED = 1 };
typedef void (*SoundLevelNotify)(CSoundConnector* connector, int level, int side);
typedef void (*SoundConnectorNotify)(CSoundConnector* connector, void* userData);

// The hidden window titled "Sound Notification Sink" that the wave driver reports to.
class CSoundConnectorWnd {
public:
    BOOL Create(CSoundConnector* connector);
    void Destroy();
    HWND GetHwnd() const { return m_hWnd; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = nullptr;
};

class CSoundConnector {
public:
    static constexpr int kCaptureBufferBytes = 4000;  // 250 ms at 8000 Hz mono 16 bit
    static constexpr int kMinSendBytes = 200;
    // At most about 3 s of received audio waits for the device; more is dropped.
    static constexpr int kMaxPlaybackBytes = 3 * 16000;
    // Handshakes one listen may fail before the link ends.
    static constexpr int kMaxFailedHandshakes = 3;
    static constexpr int kTalkStartHold = 2;
    // How long a connection let in to a listener has to prove itself with the token before it is
    // closed and the next one waiting is let in.
    static constexpr UINT kHandshakeDeadlineMs = 5000;
    static constexpr UINT_PTR kHandshakeTimerId = 1;  // a timer of the sink window

    CSoundConnector();
    virtual ~CSoundConnector();
    CSoundConnector(const CSoundConnector&) = delete;
    CSoundConnector& operator=(const CSoundConnector&) = delete;

    BOOL Listen(int32_t* pToken);
    BOOL Connect(int32_t token, LPCSTR host, int port);
    BOOL Close();
    BOOL StartCapture();
    BOOL StopCapture();
    BOOL SetRecording(LPCSTR folder, BOOL on);
    BOOL IsConnected() const { return m_SocketA.IsCreated(); }

    virtual BOOL Send(const BYTE* data, int length, VoicePacketType type);
    virtual void ParsePackets();
    virtual BOOL OnAudioData(BYTE* buffer, int bytes);

    // The clip file of a recording.
    BOOL OpenClipFile();
    void AppendClipRecord(const BYTE* payload, int length);

    // Wave driver messages, through the sink window.
    void OnWaveInData(WAVEHDR* header);
    void OnWaveOutDone(WAVEHDR* header);
    void OnWaveInClose();
    // The sink window's timer and posted message for the listener.
    void OnHandshakeDeadline();
    void TakeWaitingCaller();

    const VoiceLinkState& GetState() const { return m_state; }
    // A VoiceRole: a chat room's link has none.
    int GetRole() const;
    bool IsHandshakeDone() const { return m_state.phase == VoiceLinkPhase::Connected; }
    int GetLastError() const { return m_nLastError; }
    const CString& GetLastSender() const { return m_strLastSender; }
    int GetBoundPort() const { return m_nBoundPort; }
    int32_t GetToken() const { return m_nToken; }
    bool IsRecording() const { return m_bRecording; }
    const CString& GetRecordPath() const { return m_strRecordPath; }
    bool IsCapturing() const { return m_state.talk == VoiceTalk::Talking; }
    HWND GetSinkWindow() const { return m_SinkWnd.GetHwnd(); }
    HWND GetOwnerWindow() const { return m_hOwnerWnd; }
    CConnectionSocket& GetSocketA() { return m_SocketA; }
    CConnectionSocket& GetSocketB() { return m_SocketB; }

    // Set by the conversation window before Connect: true sends the token, false the hello of a
    // chat room.
    bool m_bSendToken = true;
    bool m_bRefuseWithoutAsking = false;
    void* m_pUserData = nullptr;
    SoundLevelNotify m_pOnLevel = nullptr;
    SoundConnectorNotify m_pOnTalkStart = nullptr;
    SoundConnectorNotify m_pOnTalkEnd = nullptr;
    SoundConnectorNotify m_pOnConnected = nullptr;
    SoundConnectorNotify m_pOnClosed = nullptr;
    SoundConnectorNotify m_pOnCaptureStarted = nullptr;
    SoundConnectorNotify m_pOnCaptureStopped = nullptr;
    SoundConnectorNotify m_pOnAudioSent = nullptr;
    // The conversation window that holds the link (by handle: it may go first).
    HWND m_hOwnerWnd = nullptr;

private:
    static void OnSocketAccept(CConnectionSocket* socket, int error);
    static bool OnSocketConnect(CConnectionSocket* socket, int* error);
    static void OnSocketReceive(CConnectionSocket* socket, int error);
    static void OnSocketClose(CConnectionSocket* socket, int error);

    // The one place the state changes.
    void SetState(const VoiceLinkState& next);
    void SetPhase(VoiceLinkPhase phase) { SetState({m_state.side, phase, m_state.talk}); }
    void SetTalk(VoiceTalk talk) { SetState({m_state.side, m_state.phase, talk}); }
    // The link ends on a failure: the error stays the last error, whatever runs while the
    // window hears of the close.
    void Fail(int error);
    // Whether the peer may hear talk: a listener's or caller's peer only once it proved itself.
    bool SoundMayGo() const;
    // Builds and sends one packet on the link's socket, whoever may hear it.
    BOOL SendPacket(const BYTE* data, int length, VoicePacketType type);
    // Stops the capture device; the peer hears the talk end when tellPeer is set.
    void EndTalk(bool tellPeer);
    BOOL OpenSound(int* pError);
    // Stops recording: the file is closed, the flag and the path cleared.
    void EndRecording();
    void AcceptInto(CConnectionSocket& socket);
    void Receive(CConnectionSocket& socket, int error);
    // A handshake the peer failed: the listener drops that connection and goes on listening
    // (until it has failed too often), the caller ends the link.
    void RefuseConnection();
    // The listener closes the connection that is proving itself and lets in the next one
    // waiting, if any.
    void DropHandshake();
    void StartHandshakeDeadline();
    void EndHandshakeDeadline();
    // Closes the connections that queued behind the caller once the link stands.
    void TurnAwayWaitingConnections();
    void HandlePacket(const VoicePacketStruct& packet);
    void QueuePlayback(const short* samples, int count);
    void FlushPlayback();
    void ReleaseDevices();
    void ResetSocket(CConnectionSocket& socket);
    void NotifyLevel(int level, int side);
    void Notify(SoundConnectorNotify notify);
    CConnectionSocket& LinkSocket() { return m_state.side == VoiceSide::Listener ? m_SocketB : m_SocketA; }

    CConnectionSocket m_SocketA;
    VoiceLinkState m_state;
    CConnectionSocket m_SocketB;
    HWAVEIN m_hWaveIn = nullptr;
    HWAVEOUT m_hWaveOut = nullptr;
    CString m_strRecordPath;
    CFile m_RecordFile;
    CGsmCodec* m_pCodec = nullptr;  // what this side says
    // What the peers say: a state of its own, since encoding through the same one would
    // change what the next received frame decodes to.
    CGsmCodec* m_pDecoder = nullptr;
    int m_nReceiveFill = 0;
    BYTE* m_pReceiveBuffer = nullptr;
    std::vector<short> m_PlaybackData;
    int m_nLastError = 0;
    CString m_strLastSender;
    bool m_bRecording = false;
    int m_nOutputQueued = 0;
    int m_nInputQueued = 0;
    int m_nOutputQueuedBytes = 0;
    BYTE* m_pSendBuffer = nullptr;
    CSoundConnectorWnd m_SinkWnd;
    WAVEFORMATEX m_Format{};
    int32_t m_nToken = 0;
    int m_nBoundPort = 0;
    int m_nFailedHandshakes = 0;
    // Changes whenever a connection comes up or the link closes, so that a loop over received
    // packets notices that a notification ended what it was reading.
    unsigned m_nLinkSerial = 0;
    // Headers handed to the devices and not yet back: freed at Close.
    std::vector<WAVEHDR*> m_InputHeaders;
    std::vector<WAVEHDR*> m_OutputHeaders;
};

// The port that Listen binds and that Connect uses for -1 (4011; tests may move it).
extern int g_nVoicePort;
// The conversation window that holds the link; while it is set, no notification sound plays.
extern HWND g_pVoiceLinkDlg;
// How many audio packets of a talk are still held back before its first buffer is written.
extern int g_nPlaybackHold;
// The program's one connector, made on first use (so that it is made after the layer beneath
// it) and closed at exit.
CSoundConnector& GetSoundConnector();
// Plays a notification sound by name (the main window installs PlaySoundEvent here); the
// connector plays "Phone" when an incoming call asks the user.
extern void (*g_pPlayVoiceLinkSound)(LPCSTR name);

// Gives the connector to a conversation window; returns TRUE when the window now holds it. The
// level handler moves the window's level bars.
BOOL ClaimVoiceConnector(LPCSTR peerName, BOOL outgoing, HWND window, SoundLevelNotify levelHandler);
void CloseVoiceConnection();
