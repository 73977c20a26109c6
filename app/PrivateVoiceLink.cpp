/*
 * Carries a private window's voice offer and the server's replies to it. The button claims the
 * shared sound connector and sends an offer. An accept makes this side listen and send its token
 * and port, and the peer's connect information makes it connect. A refusal, abort or failure
 * closes the connector and resets the window's voice state. g_pVoiceLinkDlg names the window
 * holding the link, and replies act only while it is this one. Handlers copy the window handle and
 * the sender before any call that can run the message loop, then check the window before touching
 * the host again.
 */
#include "app/PrivateVoiceLink.h"

#include "app/PersianLiteral.h"
#include "app/VoiceTalkControls.h"
#include "network/Messages.h"

namespace {

// The Persian notices and boxes, each a text before the name and a text after it.
struct PersianAroundName {
    const char16_t* before;
    const char16_t* after;
};
const PersianAroundName kWaitingText = {u"منتظر پاسخ", u"به درخواست شما"};
const char16_t kAbortText[] = u"ارتباط صوتی برقرار نشد";
const PersianAroundName kRefusedLine = {u"", u"درخواست صوتی شما را نپذیرفت"};
const PersianAroundName kRefusedBox = {u"کاربر", u"درخواست ارتباط صوتی شما را نپذیرفت."};
const PersianAroundName kBusyLine = {u"", u"اکنون مشغول است و نمی‌تواند با شما صحبت کند"};
const PersianAroundName kBusyBox = {u"کاربر", u"مشغول است و اکنون نمی‌تواند ارتباط صوتی داشته باشد."};

const char kWaitingEnglish[] = "Waiting for user %s answer to your request";
const char kAbortEnglish[] = "Can't stablish a voice connection";
const char kRefusedEnglish[] = "User %s doesn't accept your voice request";
const char kBusyEnglish[] = "User %s is now busy and can't have a voice session with you";
const char kResultCaption[] = "Voice request result";

// The Persian text with the name in it, in display order: what follows the name in reading
// order stands left of it.
CString Persian(const PersianAroundName& text, const CString& name)
{
    CString out;
    // An empty half adds neither text nor space: with kRefusedLine the result is the converted
    // after-text, a space and the name.
    if (*text.after)
        out = PersianLiteral(text.after) + " ";
    out += name;
    if (*text.before)
        out += " " + PersianLiteral(text.before);
    return out;
}

CString English(LPCSTR format, const CString& name)
{
    CString out;
    // The name is the single %s argument of the format.
    out.Format(format, static_cast<LPCSTR>(name));
    return out;
}

const CMsgRequestForVoice* NameMessage(const MsgHolderStruct& holder)
{
    // The kind alone does not fix the payload class, so the cast follows a class-id match; any
    // other class yields null.
    return holder.classId == MESSAGE_CLASS_REQUEST_FOR_VOICE ? static_cast<const CMsgRequestForVoice*>(holder.message.get())
                                                             : nullptr;
}

const CMsgConnectVoice* ConnectMessage(const MsgHolderStruct& holder)
{
    return holder.classId == MESSAGE_CLASS_CONNECT_VOICE ? static_cast<const CMsgConnectVoice*>(holder.message.get())
                                                         : nullptr;
}

}  // namespace

bool VoiceWindowSurvived(HWND window)
{
    // A null handle is never a window, so false comes back without closing anything.
    if (IsWindow(window))
        return true;
    // When the dead window held the link or owned the connector, the link is closed and so handed
    // back.
    if (window && (g_pVoiceLinkDlg == window || GetSoundConnector().GetOwnerWindow() == window))
        CloseVoiceConnection();
    return false;
}

bool CPrivateVoiceLink::HoldsVoiceLink()
{
    HWND window = m_Host.GetVoiceWindow();
    // A null handle never matches, so a window whose handle is gone holds nothing.
    return window && g_pVoiceLinkDlg == window;
}

void CPrivateVoiceLink::ShowVoiceEnded()
{
    m_Host.SetVoiceReady(true);
    m_Host.ShowVoiceActive(false);
}

void CPrivateVoiceLink::OnVoiceButton()
{
    // The handle is read before the claim, which may destroy the window and this object with it.
    HWND window = m_Host.GetVoiceWindow();
    // A press while this window holds the link ends it instead of offering again.
    if (HoldsVoiceLink()) {
        CloseVoiceConnection();
        return;
    }
    const CString caption = m_Host.GetDialogCaption();
    const CString peer = m_Host.GetPeerName();
    const BOOL granted = ClaimVoiceConnector(caption, TRUE, window, &CVoiceTalkControls::LevelHandler);
    // The claim may have asked whether to end another window's link.
    if (!VoiceWindowSurvived(window))
        return;
    m_Host.SetVoiceButtonChecked(granted != FALSE);
    // A refused claim leaves the button unchecked and sends no offer.
    if (!granted)
        return;
    m_Host.ShowNotice(Persian(kWaitingText, m_Host.GetFriendText()), English(kWaitingEnglish, peer));
    m_Sender.SendVoiceKind(MSG_VOICE_REQUEST, peer);
    // The flag grays the button through IsVoiceButtonEnabled until one of the handlers below
    // clears it.
    m_bVoiceOfferOutstanding = true;
}

bool CPrivateVoiceLink::OnServerMessage(const MsgHolderStruct& holder)
{
    // A holder with no message reports false, as a kind this class does not take would.
    if (!holder.message)
        return false;
    switch (holder.message->kind) {
    case MSG_VOICE_ACCEPT:
        OnVoiceAccepted();
        return true;
    case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY: {
        const CMsgRequestForVoice* message = NameMessage(holder);
        // The offer flag drops for a refusal or a busy reply even when its payload cannot be read
        // or it names someone else.
        m_bVoiceOfferOutstanding = false;
        if (message)
            OnVoiceRefused(holder.message->kind, message->name);
        return true;
    }
    case MSG_VOICE_CONNECT_INFO:
        OnVoiceConnectInfo(holder);
        return true;
    case MSG_VOICE_ABORT:
        OnVoiceAbort();
        return true;
    default:
        return false;
    }
}

void CPrivateVoiceLink::OnVoiceAccepted()
{
    // The flag clears even when this window no longer holds the link, so the button can be enabled
    // again.
    m_bVoiceOfferOutstanding = false;
    if (!HoldsVoiceLink())
        return;
    const CString peer = m_Host.GetPeerName();
    int32_t token = 0;
    CSoundConnector& connector = GetSoundConnector();
    // Listen fills the token, and the token with the bound port goes to the peer, whose
    // OnVoiceConnectInfo connects with them.
    if (connector.Listen(&token)) {
        m_Sender.SendVoiceConnectInfo(token, connector.GetBoundPort(), peer);
        return;
    }
    // The handle and the sender are copied before CloseVoiceConnection, which can destroy the
    // window and this object; the abort still reaches the peer afterwards.
    HWND window = m_Host.GetVoiceWindow();
    IVoiceMessageSender& sender = m_Sender;
    CloseVoiceConnection();
    if (IsWindow(window))
        ShowVoiceEnded();
    sender.SendVoiceKind(MSG_VOICE_ABORT, peer);
}

void CPrivateVoiceLink::OnVoiceConnectInfo(const MsgHolderStruct& holder)
{
    m_bVoiceOfferOutstanding = false;
    const CMsgConnectVoice* message = ConnectMessage(holder);
    const CString peer = m_Host.GetPeerName();
    // Only the friend of this window may point its link somewhere, and only a link it holds.
    if (!message || message->name.CompareNoCase(peer) != 0 || !HoldsVoiceLink())
        return;
    CSoundConnector& connector = GetSoundConnector();
    // A window already ready, or a connector already connected, ignores further connect
    // information.
    if (m_Host.IsVoiceReady() || connector.IsConnected())
        return;
    const CString host = message->address;
    const int32_t token = message->token;
    const int port = message->port;
    HWND window = m_Host.GetVoiceWindow();
    IVoiceMessageSender& sender = m_Sender;
    connector.m_bSendToken = true;
    const BOOL connected = connector.Connect(token, host, port);
    // The connect ran the message loop until it ended (and may have shown a box).
    if (!VoiceWindowSurvived(window)) {
        // The link was already handed back by VoiceWindowSurvived; a failed connect still tells
        // the peer, through the copied sender.
        if (!connected)
            sender.SendVoiceKind(MSG_VOICE_ABORT, peer);
        return;
    }
    // A success leaves the link open; a failure aborts to the peer first, then closes the link
    // here.
    if (connected)
        return;
    sender.SendVoiceKind(MSG_VOICE_ABORT, peer);
    CloseVoiceConnection();
}

void CPrivateVoiceLink::OnVoiceAbort()
{
    if (!HoldsVoiceLink())
        return;
    // The notice goes out before the close, while the window is known to exist.
    m_Host.ShowNotice(PersianLiteral(kAbortText), kAbortEnglish);
    HWND window = m_Host.GetVoiceWindow();
    CloseVoiceConnection();
    if (!IsWindow(window))
        return;
    // The flag and the voice state are reset only if the window outlived the close; otherwise this
    // object went with it.
    m_bVoiceOfferOutstanding = false;
    ShowVoiceEnded();
}

void CPrivateVoiceLink::OnVoiceRefused(int kind, const CString& sender)
{
    const CString peer = m_Host.GetPeerName();
    // The name is compared with regard to case here, unlike the connect information's.
    if (sender != peer || !HoldsVoiceLink())
        return;
    m_Host.SetVoiceButtonChecked(false);
    // The caption, which the Persian texts use, is read before the close, which may destroy the
    // window.
    const CString caption = m_Host.GetDialogCaption();
    HWND window = m_Host.GetVoiceWindow();
    CloseVoiceConnection();
    if (!IsWindow(window))
        return;
    const bool busy = kind == MSG_VOICE_BUSY;
    // Example: a busy reply shows kBusyLine's text, a space and the caption as the Persian line,
    // and kBusyEnglish with the peer's name as the English one.
    m_Host.ShowNotice(Persian(busy ? kBusyLine : kRefusedLine, caption), English(busy ? kBusyEnglish : kRefusedEnglish, peer));
    m_Host.ShowResultBox(Persian(busy ? kBusyBox : kRefusedBox, caption), kResultCaption);
}

void CPrivateVoiceLink::OnFriendPresence(bool online)
{
    if (online)
        return;
    // An offer to someone who left is never answered.
    m_bVoiceOfferOutstanding = false;
    if (!HoldsVoiceLink())
        return;
    HWND window = m_Host.GetVoiceWindow();
    // The window is touched only if it survived the connector's close.
    GetSoundConnector().Close();
    if (IsWindow(window))
        m_Host.SetVoiceButtonChecked(false);
}

void CPrivateVoiceLink::OnVoiceClosed()
{
    m_bVoiceOfferOutstanding = false;
    // A link that ends before it was ready (another window took it during the offer) leaves
    // SetVoiceActive nothing to do: the button still comes back up.
    if (!m_Host.IsVoiceReady())
        m_Host.SetVoiceButtonChecked(false);
    // Talk and the active state are reset each time, whether or not the link was ready.
    m_Host.EndTalk();
    m_Host.ShowVoiceActive(false);
}
