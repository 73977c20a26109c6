/*
 * Runs the program's one voice link over TCP: Listen or Connect opens it, OpenSound brings up the
 * wave devices, Receive and ParsePackets cut incoming bytes into packets for HandlePacket, and
 * Send frames outgoing ones. A listener waits for the token it made; a caller sends that token and
 * waits for the acceptance, with sound withheld until then. m_nLinkSerial, bumped whenever a
 * connection opens or the link closes, lets packet loops notice that a window handler ended the
 * link under them. ClaimVoiceConnector picks which conversation window holds the link, asking the
 * user when needed.
 */
#include "Voice/SoundConnector.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/MyAppMessages.h"
#include "GUIClasses/PersianText.h"
#include "Voice/WaveAudio.h"
#include "network/ServerConnection.h"
#include "network/UserInfo.h"

#include <cstring>
#include <exception>
#include <memory>

int g_nVoicePort = 4011;
HWND g_pVoiceLinkDlg = nullptr;
int g_nPlaybackHold = 0;
void (*g_pPlayVoiceLinkSound)(LPCSTR name) = nullptr;

namespace {

// "Connection to the other side failed (error %d)."
const char16_t kConnectFailedText[] = u"ارتباط با طرف مقابل برقرار نشد (خطای %d).";
// "The sound device cannot be opened; the voice link is closed."
const char16_t kSoundFailedText[] = u"دستگاه صدا باز نمی‌شود؛ ارتباط صوتی بسته شد.";
// "The voice link is held by %s. Close it?"
const char16_t kLinkBusyText[] = u"ارتباط صوتی در دست %s است. بسته شود؟";
// "%s wants to talk with you. Accept?"
const char16_t kIncomingCallText[] = u"%s می‌خواهد با شما صحبت کند. می‌پذیرید؟";

// Kinds passed to CMyAppMessages::ShowAppMessage and the answers it returns; ClaimVoiceConnector
// maps the answers to closing the holder's link, asking again next time, or refusing incoming
// calls without asking.
enum AppMessageKind { APP_MESSAGE_ONE_BUTTON = 0, APP_MESSAGE_TWO_BUTTONS = 4, APP_MESSAGE_THREE_BUTTONS = 6 };
enum AppMessageAnswer { ANSWER_FIRST = 6, ANSWER_SECOND = 7, ANSWER_THIRD = 10, ANSWER_CLOSED = 2 };

// The constructor stores the connector in m_SocketA's m_nOwnerData; the static socket callbacks
// recover the connector from whichever socket they are handed.
CSoundConnector* ConnectorOf(CConnectionSocket* socket)
{
    return reinterpret_cast<CSoundConnector*>(socket->m_nOwnerData);
}

int ShowBox(HWND owner, const CString& text, LPCSTR caption, int kind)
{
    // A missing or destroyed owner handle gives the box no parent instead of a handle to a window
    // that is gone.
    CWnd* parent = owner && IsWindow(owner) ? CWnd::FromHandle(owner) : nullptr;
    return CMyAppMessages::ShowAppMessage(parent, text, caption, kind, TRUE);
}

CString OwnUserName()
{
    return g_OwnUserInfo.name;
}

}  // namespace

// ---- construction ----

CSoundConnector::CSoundConnector() : m_pCodec(new CGsmCodec), m_pDecoder(new CGsmCodec)
{
    // Both devices use 8000 Hz mono 16-bit PCM, 16000 bytes a second, so the 4000-byte capture
    // buffer holds 250 ms.
    CWaveUtil::MakePcmFormat(&m_Format, 1, 8000, 16);
    // Only m_SocketA gets its callbacks wired here; the static handlers then find the connector
    // through m_nOwnerData.
    m_SocketA.m_nOwnerData = reinterpret_cast<INT_PTR>(this);
    m_SocketA.m_pOnAccept = &CSoundConnector::OnSocketAccept;
    m_SocketA.m_pOnClose = &CSoundConnector::OnSocketClose;
    m_SocketA.m_pOnConnect = &CSoundConnector::OnSocketConnect;
    m_SocketA.m_pOnReceive = &CSoundConnector::OnSocketReceive;
    // Both sockets follow the user's proxy settings (the listening one listens directly).
    RegisterProxiedSocket(&m_SocketA);
    RegisterProxiedSocket(&m_SocketB);
}

CSoundConnector::~CSoundConnector()
{
    // Close runs first so that devices, buffers and sockets are let go while the sockets are still
    // registered and both codecs still exist.
    Close();
    UnregisterProxiedSocket(&m_SocketB);
    UnregisterProxiedSocket(&m_SocketA);
    delete m_pDecoder;
    delete m_pCodec;
}

CSoundConnector& GetSoundConnector()
{
    static CSoundConnector connector;
    return connector;
}

void CloseVoiceConnection()
{
    GetSoundConnector().Close();
}

void CSoundConnector::NotifyLevel(int level, int side)
{
    if (m_pOnLevel)
        m_pOnLevel(this, level, side);
}

void CSoundConnector::Notify(SoundConnectorNotify notify)
{
    if (notify)
        notify(this, m_pUserData);
}

// ---- the state ----

void CSoundConnector::SetState(const VoiceLinkState& next)
{
    // Equal states are skipped, so the trace shows only real changes.
    if (next == m_state)
        return;
    TRACE("voice link: %s, %s, %s -> %s, %s, %s\n", VoiceSideName(m_state.side), VoiceLinkPhaseName(m_state.phase),
          VoiceTalkName(m_state.talk), VoiceSideName(next.side), VoiceLinkPhaseName(next.phase),
          VoiceTalkName(next.talk));
    m_state = next;
}

int CSoundConnector::GetRole() const
{
    // A chat room link (Room) and no link (None) both report VOICE_ROLE_CLOSED.
    switch (m_state.side) {
    case VoiceSide::Listener: return VOICE_ROLE_LISTENER;
    case VoiceSide::Caller: return VOICE_ROLE_CALLER;
    case VoiceSide::None:
    case VoiceSide::Room: break;
    }
    return VOICE_ROLE_CLOSED;
}

bool CSoundConnector::SoundMayGo() const
{
    // Room links and no link let sound go at any time; only a listener or a caller must first
    // reach Connected.
    const bool handshake = m_state.side == VoiceSide::Listener || m_state.side == VoiceSide::Caller;
    return !handshake || m_state.phase == VoiceLinkPhase::Connected;
}

void CSoundConnector::Fail(int error)
{
    // Close may run window handlers and callbacks that overwrite m_nLastError, so the error is set
    // before them and set again afterwards.
    m_nLastError = error;
    Close();
    m_nLastError = error;
}

// ---- listening and connecting ----

BOOL CSoundConnector::Listen(int32_t* pToken)
{
    // Close clears the owner window and level handler, so they are saved and restored around it
    // and the same window keeps holding the link.
    if (IsConnected() || m_SocketB.IsCreated()) {
        // The window that listens again keeps the link it holds.
        HWND owner = m_hOwnerWnd;
        SoundLevelNotify level = m_pOnLevel;
        Close();
        m_hOwnerWnd = owner;
        m_pOnLevel = level;
        g_pVoiceLinkDlg = owner;
    }
    m_SocketA.ClearFiredFlags();
    m_SocketA.ApplyProxySettings();
    // A listening socket never goes through the proxy: the socket layer listens directly.
    BOOL ok = m_SocketA.Create(static_cast<UINT>(g_nVoicePort)) && m_SocketA.Listen();
    // A fresh random token for each listen; the caller must present it in its first packet, and
    // the failure count restarts with it.
    m_nToken = MakeRandomId();
    m_nFailedHandshakes = 0;
    CString address;
    UINT port = 0;
    // The port actually bound is read back, or 0 when listening failed.
    m_nBoundPort = ok && m_SocketA.GetSockName(address, port) ? static_cast<int>(port) : 0;
    if (pToken)
        *pToken = m_nToken;
    // On failure the socket is closed, the state goes back to none and the WSA error stays as the
    // last error.
    if (!ok) {
        m_nLastError = WSAGetLastError();
        TRACE("voice listen failed: %d\n", m_nLastError);
        m_SocketA.Close();
        SetState({});
        return FALSE;
    }
    // The talk value carries over into the listening state.
    SetState({VoiceSide::Listener, VoiceLinkPhase::Listening, m_state.talk});
    return TRUE;
}

BOOL CSoundConnector::Connect(int32_t token, LPCSTR host, int port)
{
    m_nToken = token;
    if (port == -1)
        port = g_nVoicePort;
    // A socket already in use (listening or connected) is not replaced; the call fails without
    // touching it.
    if (m_SocketA.IsCreated())
        return FALSE;
    TRACE("connecting to %s:%d\n", host, port);
    m_SocketA.ClearFiredFlags();
    m_SocketA.ApplyProxySettings();
    m_nLastError = 0;
    BOOL ok = m_SocketA.Create();
    if (ok) {
        SetPhase(VoiceLinkPhase::Connecting);
        ok = m_SocketA.Connect(host, static_cast<UINT>(port));
        // A nonblocking connect reports WSAEWOULDBLOCK while it is in progress; that counts as
        // started and WaitForConnect decides the outcome.
        if (!ok && WSAGetLastError() == WSAEWOULDBLOCK)
            ok = TRUE;
        if (ok)
            ok = m_SocketA.WaitForConnect();
        // An error already stored, such as one a connect or close callback set, is kept over the
        // current WSA error.
        if (!ok && !m_nLastError)
            m_nLastError = WSAGetLastError();
    } else {
        m_nLastError = WSAGetLastError();
    }
    // m_pSendBuffer exists only after OpenSound succeeded, which OnSocketConnect runs, so a
    // connection whose sound devices did not open ends here too.
    if (!ok || !m_pSendBuffer) {
        HWND owner = m_hOwnerWnd;
        if (m_SocketA.IsCreated()) {
            // As in ResetSocket: our own close must not come back as a peer close.
            m_SocketA.m_bCloseFired = true;
            m_SocketA.Close();
        }
        SetState({});
        // Only a failure that carries an error code shows the box; the owner was saved first
        // because the failure paths can clear m_hOwnerWnd.
        if (m_nLastError) {
            const CString text = PersianFormat(kConnectFailedText, m_nLastError);
            ShowBox(owner, text, "Connection error", APP_MESSAGE_ONE_BUTTON);
        }
        return FALSE;
    }
    if (m_bSendToken) {
        // The caller stays in Proving until the listener's token-accepted packet arrives;
        // ParsePackets refuses any other packet type meanwhile.
        SetState({VoiceSide::Caller, VoiceLinkPhase::Proving, m_state.talk});
        BYTE token4[4];
        // The token travels as the 4-byte payload that HandlePacket checks with ReadVoiceToken.
        WriteVoiceToken(token4, m_nToken);
        return Send(token4, sizeof token4, VOICE_PACKET_TOKEN);
    }
    // A chat room's endpoint is greeted by name; no first-packet rule applies to it.
    SetState({VoiceSide::Room, VoiceLinkPhase::Proving, m_state.talk});
    // A Room side lets sound go at once, since SoundMayGo gates only Listener and Caller.
    return Send(nullptr, 0, VOICE_PACKET_HELLO);
}

// Returning false reports the connect as failed; on success the sound devices open before any
// packet is sent, which also allocates the send buffer Connect checks for.
bool CSoundConnector::OnSocketConnect(CConnectionSocket* socket, int* error)
{
    CSoundConnector* self = ConnectorOf(socket);
    self->m_nLastError = *error;
    if (*error) {
        TRACE("voice connect failed: %d\n", *error);
        return false;
    }
    int openError = 0;
    if (!self->OpenSound(&openError)) {
        self->m_nLastError = openError;
        return false;
    }
    return true;
}

void CSoundConnector::OnSocketClose(CConnectionSocket* socket, int error)
{
    CSoundConnector* self = ConnectorOf(socket);
    if (self->m_state.phase == VoiceLinkPhase::Connecting && socket == &self->m_SocketA) {
        // A connect that fails closes its socket: Connect reports it, with the connect's error.
        if (error)
            self->m_nLastError = error;
        return;
    }
    if (socket == &self->m_SocketB && self->m_state.phase == VoiceLinkPhase::Listening) {
        // Someone who never proved to be the caller left: the listener takes the next one.
        self->m_nLastError = error;
        self->DropHandshake();
        return;
    }
    // Any other close ends the whole link, keeping the close error as the last error.
    self->Fail(error);
}

void CSoundConnector::ResetSocket(CConnectionSocket& socket)
{
    // Our own close of a connection is not the peer's: no close notification.
    socket.m_bCloseFired = true;
    socket.Close();
}

BOOL CSoundConnector::OpenSound(int* pError)
{
    *pError = 0;
    if (m_pReceiveBuffer) {
        // A connection let in again after a failed handshake starts afresh.
        delete[] m_pReceiveBuffer;
        m_pReceiveBuffer = nullptr;
        ReleaseDevices();
        m_SinkWnd.Destroy();
    }
    // Bumping the serial before messaging the window lets the check below notice whether the
    // window's handler closed or reopened the link.
    ++m_nLinkSerial;
    // Zero-filled; Receive appends at m_nReceiveFill and ParsePackets keeps any partial packet at
    // the start.
    m_pReceiveBuffer = new BYTE[kVoiceReceiveBufferSize]();
    m_nReceiveFill = 0;
    m_PlaybackData.clear();
    m_nOutputQueuedBytes = 0;
    const unsigned serial = m_nLinkSerial;
    if (m_hOwnerWnd && IsWindow(m_hOwnerWnd))
        SendMessageA(m_hOwnerWnd, WM_VOICE_OPENING, 0, 0);
    // The window may have ended the link while it handled the message.
    if (serial != m_nLinkSerial || !m_pReceiveBuffer)
        return FALSE;
    m_SinkWnd.Create(this);
    const DWORD_PTR sink = reinterpret_cast<DWORD_PTR>(m_SinkWnd.GetHwnd());
    // Both devices report through the sink window (CALLBACK_WINDOW), so their buffer messages
    // arrive on the GUI thread as MM_WIM_DATA and MM_WOM_DONE.
    MMRESULT result = waveInOpen(&m_hWaveIn, WAVE_MAPPER, &m_Format, sink, 0, CALLBACK_WINDOW);
    // A missing microphone is not fatal: the link can still receive and play, and StartCapture
    // will refuse to start.
    if (result != MMSYSERR_NOERROR) {
        m_hWaveIn = nullptr;
        TRACE("Can't open input sound, you can't send voice\n!!");
    }
    result = waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &m_Format, sink, 0, CALLBACK_WINDOW);
    // Without an output device the link ends; owner is saved because Close clears m_hOwnerWnd
    // before the box needs it as a parent.
    if (result != MMSYSERR_NOERROR) {
        if (m_hWaveIn)
            waveInClose(m_hWaveIn);
        m_hWaveIn = nullptr;
        m_hWaveOut = nullptr;
        HWND owner = m_hOwnerWnd;
        Close();
        ShowBox(owner, ReorderForDisplay(NarrowToCp1256(kSoundFailedText)), "Sound error", APP_MESSAGE_ONE_BUTTON);
        *pError = static_cast<int>(result);
        return FALSE;
    }
    if (m_bRecording)
        OpenClipFile();
    // The send buffer survives a reopen after a failed handshake; only Close frees it.
    if (!m_pSendBuffer)
        m_pSendBuffer = new BYTE[kVoiceSendBufferSize];
    // A connection let in again opened fresh devices: no capture runs on them yet.
    if (m_state.talk == VoiceTalk::Talking)
        SetTalk(VoiceTalk::Ended);
    return TRUE;
}

// ---- sending ----

BOOL CSoundConnector::Send(const BYTE* data, int length, VoicePacketType type)
{
    // Sound goes to a peer that proved itself (or to a chat room's endpoint); before that
    // whoever connected first would hear the user. (A packet that could not be sent at all
    // still ends the link.)
    const bool sound = type == VOICE_PACKET_AUDIO || type == VOICE_PACKET_TALK_START || type == VOICE_PACKET_TALK_END;
    // Withheld sound reports success so that capture keeps running; a missing buffer or oversized
    // payload falls through to SendPacket, which ends the link.
    if (sound && !SoundMayGo() && m_pSendBuffer && length <= kVoiceMaxPayload)
        return TRUE;
    return SendPacket(data, length, type);
}

BOOL CSoundConnector::SendPacket(const BYTE* data, int length, VoicePacketType type)
{
    // A missing buffer or an oversized payload ends the link instead of sending anything.
    if (!m_pSendBuffer || length > kVoiceMaxPayload) {
        Close();
        return FALSE;
    }
    // Only this side's audio goes into the recording clip, as the encoded payload that OnAudioData
    // passed in.
    if (type == VOICE_PACKET_AUDIO && m_bRecording)
        AppendClipRecord(data, length);
    // Every packet carries the user's own name, which the receiving side stores as its last
    // sender.
    const CString name = OwnUserName();
    const int size = BuildVoicePacket(m_pSendBuffer, kVoiceSendBufferSize, type, name, name.GetLength(), data, length);
    if (!size) {
        Close();
        return FALSE;
    }
    // A listener talks on the accepted connection (m_SocketB); a caller or a room link on
    // m_SocketA.
    CConnectionSocket& socket = LinkSocket();
    if (socket.Send(m_pSendBuffer, size) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
        // The socket layer queues what the kernel does not take; an error here means the
        // connection is gone or hopelessly behind.
        Fail(WSAGetLastError());
        return FALSE;
    }
    return TRUE;
}

// ---- receiving ----

void CSoundConnector::OnSocketReceive(CConnectionSocket* socket, int error)
{
    ConnectorOf(socket)->Receive(*socket, error);
}

void CSoundConnector::Receive(CConnectionSocket& socket, int error)
{
    m_nLastError = error;
    // Data arriving before OpenSound or after Close is not read.
    if (!m_pReceiveBuffer)
        return;
    if (error) {
        Fail(error);
        return;
    }
    // New bytes go after the partial packet already held.
    const int count = socket.Receive(m_pReceiveBuffer + m_nReceiveFill, kVoiceReceiveBufferSize - m_nReceiveFill);
    if (count == SOCKET_ERROR) {
        const int wsaError = WSAGetLastError();
        if (wsaError == WSAEWOULDBLOCK)
            return;
        Fail(wsaError);
        return;
    }
    if (count == 0)
        return;  // the close notification follows
    m_nReceiveFill += count;
    ParsePackets();
}

void CSoundConnector::ParsePackets()
{
    // The loop stops as soon as a handled packet closed or reopened the link, since
    // m_pReceiveBuffer may then be freed or replaced.
    const unsigned serial = m_nLinkSerial;
    while (m_pReceiveBuffer && serial == m_nLinkSerial) {
        VoicePacketStruct packet;
        int size = 0;
        // Looks only at the start of the buffer; on success size is the whole packet's byte count.
        VoiceTake take = TakeVoicePacket(m_pReceiveBuffer, m_nReceiveFill, kVoiceReceiveBufferSize, &packet, &size);
        if (take == VoiceTake::NeedMore)
            return;
        if (take == VoiceTake::TooLarge) {
            // It could never complete: the stream has lost its framing. Before the handshake
            // that is one more stranger failing it.
            if (m_state.phase == VoiceLinkPhase::Listening)
                RefuseConnection();
            else
                Fail(kVoiceProtocolError);
            return;
        }
        // The packet is handled from a copy, so that the buffer can move down first.
        std::vector<BYTE> copy(m_pReceiveBuffer, m_pReceiveBuffer + size);
        m_nReceiveFill -= size;
        std::memmove(m_pReceiveBuffer, m_pReceiveBuffer + size, static_cast<size_t>(m_nReceiveFill));
        VoicePacketStruct own;
        // Parsed again from the copy so that the name and payload the packet refers to stay valid
        // while the buffer is shifted and the packet handled.
        TakeVoicePacket(copy.data(), size, size, &own, &size);
        // A malformed packet leaves the last sender as it was.
        if (own.type != VOICE_PACKET_MALFORMED)
            m_strLastSender = CString(own.name, own.nameLength);

        // Before Connected a listener takes only the token and a caller only the acceptance; for
        // example, audio from an unproven connection at a listener is refused before it reaches
        // playback. A Room link is not checked.
        if (m_state.phase != VoiceLinkPhase::Connected) {
            const bool listenerWrong = m_state.side == VoiceSide::Listener && own.type != VOICE_PACKET_TOKEN;
            const bool callerWrong = m_state.side == VoiceSide::Caller && own.type != VOICE_PACKET_TOKEN_ACCEPTED;
            if (listenerWrong || callerWrong) {
                RefuseConnection();
                return;
            }
        }
        HandlePacket(own);
    }
}

void CSoundConnector::HandlePacket(const VoicePacketStruct& packet)
{
    switch (packet.type) {
    case VOICE_PACKET_MALFORMED:
        Fail(kVoiceProtocolError);
        return;
    case VOICE_PACKET_AUDIO: {
        try {
            // The sample buffer is sized from the payload before decoding; an exception from the
            // codec drops just this packet.
            const int count = CGsmCodec::DecodedSampleCount(packet.payload, packet.payloadLength);
            std::vector<short> samples(static_cast<size_t>(count) + 1);
            const int decoded = m_pDecoder->DecodePacket(packet.payload, samples.data(), packet.payloadLength);
            QueuePlayback(samples.data(), decoded);
        } catch (const std::exception& e) {
            TRACE("voice decode: %s\n", e.what());
            return;
        }
        // After a talk start the hold is kTalkStartHold (2): the first audio packet lowers it to
        // 1, the second to 0, and the third flushes all three packets' samples as one device
        // buffer; after that each packet is written at once.
        if (g_nPlaybackHold == 0)
            FlushPlayback();
        else
            --g_nPlaybackHold;
        return;
    }
    case VOICE_PACKET_TALK_START:
        m_pDecoder->Reset();  // a new talk, maybe of another member of the room
        // Audio still held from an earlier talk is written before the hold restarts.
        if (g_nPlaybackHold)
            FlushPlayback();
        g_nPlaybackHold = kTalkStartHold;
        Notify(m_pOnTalkStart);
        return;
    case VOICE_PACKET_TALK_END:
        // A talk shorter than the hold would otherwise leave its audio unplayed.
        if (g_nPlaybackHold)
            FlushPlayback();
        NotifyLevel(0, VOICE_LEVEL_PLAYED);
        Notify(m_pOnTalkEnd);
        return;
    case VOICE_PACKET_TOKEN:
        if (m_state.phase == VoiceLinkPhase::Connected)
            return;  // the link stands already
        // A payload shorter than 4 bytes, or a token other than the one Listen made, fails the
        // handshake.
        if (packet.payloadLength < 4 || ReadVoiceToken(packet.payload) != m_nToken) {
            RefuseConnection();
            return;
        }
        // Marked Connected first so that later packets in the same buffer pass ParsePackets'
        // handshake check; the deadline stops and queued connections are turned away before the
        // acceptance goes out.
        SetPhase(VoiceLinkPhase::Connected);
        EndHandshakeDeadline();
        TurnAwayWaitingConnections();
        // A failed send has already closed the link, so no connected notification follows.
        if (!Send(nullptr, 0, VOICE_PACKET_TOKEN_ACCEPTED))
            return;
        Notify(m_pOnConnected);
        return;
    case VOICE_PACKET_TOKEN_ACCEPTED:
        // At the caller this ends the handshake, and from now on Send lets sound go.
        SetPhase(VoiceLinkPhase::Connected);
        Notify(m_pOnConnected);
        return;
    case VOICE_PACKET_HELLO:
        return;
    }
}

// ---- closing ----

BOOL CSoundConnector::Close()
{
    // Every Close forgets a refuse-without-asking answer, so the next claim asks again.
    m_bRefuseWithoutAsking = false;
    // The owner and level handler are detached before they are told, so a handler that calls Close
    // again finds neither and is not told twice.
    HWND owner = m_hOwnerWnd;
    m_hOwnerWnd = nullptr;
    g_pVoiceLinkDlg = nullptr;
    if (owner && IsWindow(owner))
        SendMessageA(owner, WM_VOICE_CLOSED, 0, 0);
    // Both level bars are zeroed through the detached handler.
    if (m_pOnLevel) {
        SoundLevelNotify level = m_pOnLevel;
        m_pOnLevel = nullptr;
        level(this, 0, VOICE_LEVEL_PLAYED);
        level(this, 0, VOICE_LEVEL_SENT);
    }
    // A Close reached from one of the notifications below stops here, after the window parts
    // above.
    if (m_state.phase == VoiceLinkPhase::Closing)
        return FALSE;
    // A talk that is going ends for the peer too, if the peer was one who may hear it.
    const bool peerHearsTalkEnd = SoundMayGo();
    SetPhase(VoiceLinkPhase::Closing);
    // The bump tells packet loops and an OpenSound waiting on its window that their link is gone.
    ++m_nLinkSerial;
    // Only a live talk with a capture device is ended, sending the talk end only when the peer had
    // proven itself.
    if (m_state.talk == VoiceTalk::Talking && m_hWaveIn)
        EndTalk(peerHearsTalkEnd);
    m_strRecordPath.Empty();
    m_nToken = 0;
    Notify(m_pOnClosed);
    m_SinkWnd.Destroy();
    m_RecordFile.Abort();
    ReleaseDevices();
    // With the send buffer gone, later sends end in SendPacket's failure path and Connect treats
    // the link as failed.
    delete[] m_pSendBuffer;
    m_pSendBuffer = nullptr;
    delete[] m_pReceiveBuffer;
    m_pReceiveBuffer = nullptr;
    m_nReceiveFill = 0;
    g_nPlaybackHold = 0;
    // Sockets are closed last, marked so that no close notification comes back into a connector
    // already reset.
    if (m_SocketB.IsCreated())
        ResetSocket(m_SocketB);
    if (m_SocketA.IsCreated())
        ResetSocket(m_SocketA);
    m_bRecording = false;
    g_pVoiceLinkDlg = nullptr;
    SetState({});
    return TRUE;
}

// ---- who holds the link ----

BOOL ClaimVoiceConnector(LPCSTR peerName, BOOL outgoing, HWND window, SoundLevelNotify levelHandler)
{
    CSoundConnector& connector = GetSoundConnector();
    // Another window holds the link: an incoming call is turned away silently if the user chose to
    // refuse without asking, otherwise the user is asked whether to close the holder's link.
    if (g_pVoiceLinkDlg && g_pVoiceLinkDlg != window) {
        if (!outgoing && connector.m_bRefuseWithoutAsking)
            return FALSE;
        // The holder's window title names it in the question; the zeroed buffer stays terminated
        // even if GetWindowTextA copies nothing.
        char holder[256] = {};
        GetWindowTextA(g_pVoiceLinkDlg, holder, sizeof holder);
        const CString text = PersianFormat(kLinkBusyText, holder);
        // An outgoing claim offers two buttons; an incoming one offers a third, which sets
        // m_bRefuseWithoutAsking.
        const int answer = ShowBox(window, text, "Active voice", outgoing ? APP_MESSAGE_TWO_BUTTONS : APP_MESSAGE_THREE_BUTTONS);
        if (answer == ANSWER_FIRST)
            connector.Close();
        else if (answer == ANSWER_SECOND || answer == ANSWER_CLOSED)
            connector.m_bRefuseWithoutAsking = false;
        else if (answer == ANSWER_THIRD)
            connector.m_bRefuseWithoutAsking = true;
        // The box ran a message loop: the claiming window may have gone meanwhile.
        if (!IsWindow(window) || g_pVoiceLinkDlg)
            return FALSE;
    } else if (!g_pVoiceLinkDlg && !outgoing) {
        if (g_pPlayVoiceLinkSound)
            g_pPlayVoiceLinkSound("Phone");
        const CString text = PersianFormat(kIncomingCallText, peerName ? peerName : "");
        const int answer = ShowBox(window, text, "Active voice", APP_MESSAGE_TWO_BUTTONS);
        // Only the first answer accepts, and only if the window survived the box and nobody took
        // the link meanwhile.
        if (answer != ANSWER_FIRST || !IsWindow(window) || g_pVoiceLinkDlg)
            return FALSE;
    }
    // The window takes the link: its handler moves the level bars, and Close will send it
    // WM_VOICE_CLOSED.
    connector.m_pOnLevel = levelHandler;
    connector.m_hOwnerWnd = window;
    g_pVoiceLinkDlg = window;
    return TRUE;
}
