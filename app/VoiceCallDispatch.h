// The main window's dispatcher for the voice link's server messages: the incoming call (kind 14)
// with its ringing, question and answer, and the routing of the negotiation kinds (20, 50, 109,
// 110, 111) to the window that holds the link.
#pragma once

#include "app/VoiceMessageSender.h"
#include "network/Message.h"

// What the dispatcher needs of the main window.
class IVoiceDispatchHost {
public:
    virtual ~IVoiceDispatchHost() = default;
    // The conversation window of the sender, found only (null when none is open).
    virtual HWND FindChatWindow(const CString& sender) = 0;
    // The conversation window of the sender, found or created for the friend of that name (or
    // for the sender alone when not a friend); null when it cannot be made.
    virtual HWND OpenChatWindowFor(const CString& sender) = 0;
    // Hands the message to a conversation window (its OnMessageReceived).
    virtual void HandToWindow(HWND window, const MsgHolderStruct& holder) = 0;
};

// The sender of a link's server message: the whole text of a name kind, the first field of the
// connect information (voice and webcam links share both forms); empty for any other.
CString LinkMessageSender(const MsgHolderStruct& holder);

// Kind 14: the sender's window rings, the link is claimed for the incoming call (the user may
// be asked), and the peer gets 109 (accepted), 111 (busy: the user chose to refuse such calls
// without asking) or 110 (refused).
void OnIncomingVoiceCall(IVoiceDispatchHost& host, const MsgHolderStruct& holder,
                         IVoiceMessageSender& sender = ServerVoiceSender());

// Kinds 20, 50, 109, 110, 111; true when the kind is one of them. Nothing reaches a window
// unless a window holds the link: 20 goes to that window (a private window checks the sender
// itself, a chat room takes it from its endpoint's host), the others only when the sender's
// own window is the one holding the link.
bool RouteVoiceMessage(IVoiceDispatchHost& host, const MsgHolderStruct& holder);
