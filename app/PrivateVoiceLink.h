// The voice link as a private conversation window negotiates it with its friend through the
// server: the own offer (kind 14) and its answers (109 accepted: listen and send the connect
// information 20; 110 refused, 111 busy), the peer's connect information (20: connect), the
// abort (50), the link's opening and closing, and the voice-offer flag that grays the voice
// button while an offer waits. The window owns one, and hands it its commands, its server
// messages and the link's window messages.
//
// Every nested wait (a question, a box, the connect) may end with the window gone: after each
// one the handler checks the window's handle and, when it is gone, gives the link back and
// returns without touching the window or this object (which went with it).
#pragma once

#include "app/VoiceMessageSender.h"
#include "network/Message.h"

// What the negotiation needs of its window.
class IPrivateVoiceHost {
public:
    virtual ~IPrivateVoiceHost() = default;
    virtual HWND GetVoiceWindow() = 0;
    // The peer's user name (the window text).
    virtual CString GetPeerName() = 0;
    // The window's caption as its notices and boxes name the peer.
    virtual CString GetDialogCaption() = 0;
    // The friend's second text field (display order), for the Persian notices.
    virtual CString GetFriendText() = 0;
    virtual bool IsVoicePeerOnline() = 0;
    // The window's voice-ready flag, and its SetVoiceActive (which shows the change).
    virtual bool IsVoiceReady() = 0;
    virtual void SetVoiceReady(bool ready) = 0;
    virtual void ShowVoiceActive(bool active) = 0;
    // The voice button (33002), checked or not, repainted.
    virtual void SetVoiceButtonChecked(bool checked) = 0;
    // A talk still marked on is over: talking off, the talk button up.
    virtual void EndTalk() = 0;
    // A notice pair: the Persian line, then its English twin.
    virtual void ShowNotice(const CString& persian, const CString& english) = 0;
    // A box on this window (type 0, closing allowed).
    virtual void ShowResultBox(const CString& text, const CString& caption) = 0;
};

class CPrivateVoiceLink {
public:
    explicit CPrivateVoiceLink(IPrivateVoiceHost& host, IVoiceMessageSender& sender = ServerVoiceSender())
        : m_Host(host), m_Sender(sender)
    {
    }

    // The voice button (33002): ends the link the window holds, or offers one.
    void OnVoiceButton();
    // Kinds 20, 50, 109, 110, 111; true when the kind is one of them (handled or ignored).
    bool OnServerMessage(const MsgHolderStruct& holder);
    // The friend's presence changed (kind 23): going offline ends the link the window holds
    // and forgets an offer that can no longer be answered.
    void OnFriendPresence(bool online);
    // WM_VOICE_CLOSED: the link ended; so did any offer and any talk.
    void OnVoiceClosed();

    bool IsVoiceOfferOutstanding() const { return m_bVoiceOfferOutstanding; }
    // 33002: enabled while no own offer waits and the friend is online.
    bool IsVoiceButtonEnabled() { return !m_bVoiceOfferOutstanding && m_Host.IsVoicePeerOnline(); }
    bool HoldsVoiceLink();

private:
    void OnVoiceAccepted();
    void OnVoiceConnectInfo(const MsgHolderStruct& holder);
    void OnVoiceAbort();
    void OnVoiceRefused(int kind, const CString& sender);
    // Ends the window's voice state even when it never became ready, so that the window shows
    // the link as gone.
    void ShowVoiceEnded();

    IPrivateVoiceHost& m_Host;
    IVoiceMessageSender& m_Sender;
    bool m_bVoiceOfferOutstanding = false;
};

// After a nested wait: false when the window went meanwhile, in which case the link it held
// (or was given) has been handed back.
bool VoiceWindowSurvived(HWND window);
