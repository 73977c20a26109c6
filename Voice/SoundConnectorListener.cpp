// The listener's side of the voice link: who is let in to prove himself with the token, one
// connection at a time, and for how long. A connection that arrives while another is proving
// itself waits in the listening socket's queue, not turned away, since it may be the real
// caller; the one inside has a deadline, so a stranger who sends nothing or half a packet
// cannot hold the place.
#include "Voice/SoundConnector.h"

#include "platform/framework/afx.h"

namespace {

CSoundConnector* ListenerOf(CConnectionSocket* socket)
{
    return reinterpret_cast<CSoundConnector*>(socket->m_nOwnerData);
}

// Lets a waiting connection in and closes it at once; false when none was waiting.
bool TurnAway(CConnectionSocket& listening)
{
    CConnectionSocket discard;
    if (!listening.Accept(discard))
        return false;
    discard.Close();
    return true;
}

}  // namespace

void CSoundConnector::OnSocketAccept(CConnectionSocket* socket, int error)
{
    CSoundConnector* self = ListenerOf(socket);
    self->m_nLastError = error;
    if (error || self->m_state.phase != VoiceLinkPhase::Listening) {
        // Nobody else gets in once the link stands.
        TurnAway(*socket);
        return;
    }
    // One handshake at a time: while one connection proves itself, the next waits its turn in
    // the queue (it is taken when the place is free).
    if (self->m_SocketB.IsCreated())
        return;
    self->AcceptInto(self->m_SocketB);
}

void CSoundConnector::AcceptInto(CConnectionSocket& socket)
{
    socket.m_nOwnerData = reinterpret_cast<INT_PTR>(this);
    socket.m_pOnReceive = &CSoundConnector::OnSocketReceive;
    socket.m_pOnClose = &CSoundConnector::OnSocketClose;
    socket.ApplyProxySettings();
    m_SocketA.ClearFiredFlags();
    socket.ClearFiredFlags();
    if (!m_SocketA.Accept(socket)) {
        // Nobody waiting is no error: the next connection is announced when it comes.
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            m_nLastError = WSAGetLastError();
        return;
    }
    int error = 0;
    if (!OpenSound(&error)) {
        m_nLastError = error;
        if (socket.IsCreated())
            ResetSocket(socket);
        return;
    }
    StartHandshakeDeadline();
}

void CSoundConnector::RefuseConnection()
{
    m_nLastError = kVoiceProtocolError;
    if (m_state.phase == VoiceLinkPhase::Listening && ++m_nFailedHandshakes < kMaxFailedHandshakes) {
        DropHandshake();
        return;
    }
    // A caller has nobody else to wait for; a listener that keeps being tried with the
    // wrong token gives up.
    Fail(kVoiceProtocolError);
}

void CSoundConnector::DropHandshake()
{
    EndHandshakeDeadline();
    if (m_SocketB.IsCreated())
        ResetSocket(m_SocketB);
    m_nReceiveFill = 0;
    // The next connection is let in from the sink's queue, not from inside the handler of the
    // socket that has just been closed.
    if (HWND sink = m_SinkWnd.GetHwnd())
        PostMessageA(sink, WM_TAKE_WAITING_CALLER, 0, 0);
}

void CSoundConnector::TakeWaitingCaller()
{
    if (m_state.phase != VoiceLinkPhase::Listening || m_SocketB.IsCreated() || !m_SocketA.IsCreated())
        return;
    AcceptInto(m_SocketB);
}

void CSoundConnector::StartHandshakeDeadline()
{
    if (HWND sink = m_SinkWnd.GetHwnd())
        SetTimer(sink, kHandshakeTimerId, kHandshakeDeadlineMs, nullptr);
}

void CSoundConnector::EndHandshakeDeadline()
{
    if (HWND sink = m_SinkWnd.GetHwnd())
        KillTimer(sink, kHandshakeTimerId);
}

void CSoundConnector::OnHandshakeDeadline()
{
    EndHandshakeDeadline();
    if (m_state.phase != VoiceLinkPhase::Listening || !m_SocketB.IsCreated())
        return;
    // Not counted as a failed handshake: a stranger who keeps silent guesses no token, and
    // counting him would let him end the call instead of only delaying it.
    TRACE("voice handshake not done in %u ms: the connection is closed\n", kHandshakeDeadlineMs);
    DropHandshake();
}

void CSoundConnector::TurnAwayWaitingConnections()
{
    // Those who queued behind the caller would otherwise wait until the call ends. A few at a
    // time: the listening socket announces any left over again.
    for (int i = 0; i < 16 && TurnAway(m_SocketA); ++i) {
    }
}
