// The voice link's state: which end of a link the connector is, where the link is in its life,
// and where the user's talk is. CSoundConnector changes it only through its SetState, which
// traces every change; the role, the handshake and the capture that callers read are views of it.
#pragma once

enum class VoiceSide {
    None,      // no link, or inside Connect before its connection is up
    Listener,  // the caller comes in on socket B and must send the token first
    Caller,    // sent the token on socket A; the listener must answer "token accepted" first
    Room,      // greeted a chat room's endpoint on socket A: no first-packet rule, no handshake to wait for
};
enum class VoiceLinkPhase {
    Closed,      // no socket
    Listening,   // the listener waits; one connection at a time is let in (socket B) to prove itself
    Connecting,  // inside Connect, until its connect has ended
    Proving,     // the caller's token (a room's hello) went out and is not accepted yet
    Connected,   // the handshake is done (a room: its endpoint accepted the hello)
    Closing,     // Close is running
};
enum class VoiceTalk {
    None,     // nobody talked on this link yet: what the capture device returns is not sent
    Talking,  // between StartCapture and StopCapture
    Ended,    // a talk ended: buffers the device still hands back are sent
};
struct VoiceLinkState {
    VoiceSide side = VoiceSide::None;
    VoiceLinkPhase phase = VoiceLinkPhase::Closed;
    VoiceTalk talk = VoiceTalk::None;
    bool operator==(const VoiceLinkState&) const = default;
};

// Names for the trace.
const char* VoiceSideName(VoiceSide side);
const char* VoiceLinkPhaseName(VoiceLinkPhase phase);
const char* VoiceTalkName(VoiceTalk talk);
