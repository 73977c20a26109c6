/*
 * Answers an incoming voice call and routes the voice link's later server messages. Both paths
 * name the sender through LinkMessageSender and reach conversation windows only through the host.
 * OnIncomingVoiceCall rings, claims the link and answers the peer through the sender port.
 * RouteVoiceMessage forwards a kind only while g_pVoiceLinkDlg holds the link.
 */
#include "app/VoiceCallDispatch.h"

#include "app/NotificationSounds.h"
#include "app/VoiceTalkControls.h"
#include "network/Messages.h"

// The class identifier picks the concrete type before the cast. A holder of any other class gives
// an empty name, which both callers treat as nothing to do.
CString LinkMessageSender(const MsgHolderStruct& holder)
{
    if (holder.classId == MESSAGE_CLASS_REQUEST_FOR_VOICE)
        return static_cast<const CMsgRequestForVoice*>(holder.message.get())->name;
    if (holder.classId == MESSAGE_CLASS_CONNECT_VOICE)
        return static_cast<const CMsgConnectVoice*>(holder.message.get())->name;
    return CString();
}

void OnIncomingVoiceCall(IVoiceDispatchHost& host, const MsgHolderStruct& holder, IVoiceMessageSender& sender)
{
    const CString caller = LinkMessageSender(holder);
    if (caller.IsEmpty())
        return;
    HWND window = host.OpenChatWindowFor(caller);
    if (!window) {
        sender.SendVoiceKind(MSG_VOICE_REFUSE, caller);
        return;
    }
    // The window's title, when it has one, names the peer for the claim and the answer; an empty
    // title falls back to the caller's name.
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    const CString peer = title[0] ? CString(title) : caller;
    PlaySoundEvent(SOUND_RING);
    // The claim may ask the user; the window may be closed meanwhile, and then gets nothing.
    const BOOL granted = ClaimVoiceConnector(peer, FALSE, window, &CVoiceTalkControls::LevelHandler);
    // A link granted to a window that was destroyed during the claim's wait is closed at once. The
    // peer is then answered as refused or busy, not accepted.
    if (granted && !IsWindow(window))
        CloseVoiceConnection();
    // Refused is the default. Busy replaces it only when the claim gave no live window and the
    // connector is set to refuse without asking.
    int answer = MSG_VOICE_REFUSE;
    if (granted && IsWindow(window))
        answer = MSG_VOICE_ACCEPT;
    else if (GetSoundConnector().m_bRefuseWithoutAsking)
        answer = MSG_VOICE_BUSY;
    sender.SendVoiceKind(answer, peer);
}

bool RouteVoiceMessage(IVoiceDispatchHost& host, const MsgHolderStruct& holder)
{
    if (!holder.message)
        return false;
    switch (holder.message->kind) {
    case MSG_VOICE_CONNECT_INFO:
        // Connect information goes to the holding window whatever its sender. The kind is still
        // claimed (true) when no window holds the link, and the message is then dropped.
        if (g_pVoiceLinkDlg && IsWindow(g_pVoiceLinkDlg))
            host.HandToWindow(g_pVoiceLinkDlg, holder);
        return true;
    case MSG_VOICE_ABORT:
    case MSG_VOICE_ACCEPT:
    case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY: {
        if (!g_pVoiceLinkDlg)
            return true;
        // The answer kinds reach a window only when the sender's own conversation window is the
        // one holding the link.
        HWND window = host.FindChatWindow(LinkMessageSender(holder));
        if (window && window == g_pVoiceLinkDlg)
            host.HandToWindow(window, holder);
        return true;
    }
    default:
        return false;
    }
}
