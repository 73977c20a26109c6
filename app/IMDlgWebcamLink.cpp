// The private window's part in the webcam link with its friend: it asks the user about the
// friend's offer and answers it (130, 131, 132), offers the own camera (49), listens when its
// offer was accepted and sends the connect information (45), connects when the friend's connect
// information comes, and shows the link's coming and going as notice pairs.
//
// Every question, box and connect runs messages: after each, the handler looks at its window's
// handle again and, when the window has gone, touches nothing of it (its destruction stopped
// the link it held).
#include "app/IMDlg.h"

#include "GUIClasses/MyAppMessages.h"
#include "Webcam/WebcamConnector.h"
#include "app/PersianLiteral.h"
#include "network/MsgLinks.h"
#include "network/ServerConnection.h"

namespace {

const char kResultCaption[] = "Voice request result";

// "Waiting for %s to answer your request."
const char16_t kWaitingText[] = u"منتظر پاسخ %s به درخواست شما";
const char kWaitingEnglish[] = "Waiting for user %s answer to your request";
// "The webcam link with %s is connected."
const char16_t kConnectedText[] = u"ارتباط وب‌کم با %s برقرار شد.";
const char kConnectedEnglish[] = "webcam connection with user %s is now connected";
// "Your webcam link with %s was cut."
const char16_t kClosedText[] = u"ارتباط وب‌کم شما با %s قطع شد.";
const char kClosedEnglish[] = "Your webcam connection with user %s is canceled";

// A refusal's three texts: the box's and the Persian line's (with the caption), the English
// line's (with the peer).
struct RefusalTexts {
    uint16_t kind;
    const char16_t* box;
    const char16_t* persianLine;
    const char* englishLine;
};
const RefusalTexts kRefusals[] = {
    // "User %s did not accept your webcam request." / "%s does not want to see your webcam."
    {MSG_WEBCAM_REFUSE, u"کاربر %s درخواست وب‌کم شما را نپذیرفت.", u"%s نمی‌خواهد وب‌کم شما را ببیند.",
     "User %s doesn't want to see your webcam"},
    // "User %s is busy and cannot see your webcam now." / "%s is busy and cannot see your webcam."
    {MSG_WEBCAM_BUSY, u"کاربر %s مشغول است و اکنون نمی‌تواند وب‌کم شما را ببیند.",
     u"%s مشغول است و نمی‌تواند وب‌کم شما را ببیند.", "User %s is busy and can't see your webcam"},
};

CString English(const char* format, const CString& name)
{
    CString text;
    text.Format(format, name.GetString());
    return text;
}

}  // namespace

bool CIMDlg::HoldsWebcamLink() const { return m_hWnd && g_pWebcamLinkDlg == m_hWnd; }

void CIMDlg::SetWebcamButtonChecked(BOOL checked)
{
    if (structSkinButton* b = FindSkinButton(ID_WEBCAM_BUTTON))
        b->bChecked = checked ? 1 : 0;
    RepaintButton(ID_WEBCAM_BUTTON);
}

void CIMDlg::OnWebcamOffer(MsgHolderStruct*)
{
    // Copied before the question: the window may be gone when the user has answered.
    const CString peer = GetWindowTextString();
    const HWND self = m_hWnd;
    CWebcamConnector& link = GetWebcamConnector();
    const BOOL granted = link.AskAccept(FALSE, GetDialogTitle(), self);
    // Accepted only when this window really holds the link now.
    const bool held = granted && IsWindow(self) && g_pWebcamLinkDlg == self;
    // Not asked because the user chose not to be asked again while another link runs: busy.
    const int reply = held ? MSG_WEBCAM_ACCEPT : link.IsNeverAsk() ? MSG_WEBCAM_BUSY : MSG_WEBCAM_REFUSE;
    SendMsg(reply, peer.GetString());
}

void CIMDlg::OnWebcamAccepted(MsgHolderStruct*)
{
    CWebcamConnector& link = GetWebcamConnector();
    // A second acceptance of one offer finds the link listening or linked already.
    if (!HoldsWebcamLink() || link.IsConnected(1) || link.IsConnected(0))
        return;
    int32_t token = 0;
    if (link.Listen(&token)) {
        SendMsg(MSG_WEBCAM_CONNECT_INFO, int(token), link.GetPort(), GetWindowTextString().GetString());
        return;
    }
    // Nothing listens, so nothing can come: the link is given back and the window says so
    // (WM_WEBCAM_CLOSED), rather than holding it for good.
    link.Stop();
}

void CIMDlg::OnWebcamConnectInfo(MsgHolderStruct* holder)
{
    auto* info = dynamic_cast<CMsgConnectVoice*>(holder->message.get());
    CWebcamConnector& link = GetWebcamConnector();
    if (!info || !HoldsWebcamLink() || info->name.CompareNoCase(GetWindowTextString()) != 0 || link.IsConnected(0))
        return;
    const CString host = info->address;
    const HWND self = m_hWnd;
    const BOOL linked = link.ConnectAndWait(info->token, host, info->port);
    // The wait ran messages: the window may have gone (its end stopped the link), or another
    // window may have taken the link.
    if (!IsWindow(self) || linked)
        return;
    // A link that could not be made is given back; the window hears WM_WEBCAM_CLOSED.
    if (g_pWebcamLinkDlg == self && !link.IsStreaming())
        link.Stop();
}

void CIMDlg::OnWebcamRefusal(MsgHolderStruct* holder)
{
    auto* answer = dynamic_cast<CMsgRequestForVoice*>(holder->message.get());
    const uint16_t kind = holder->message->kind;
    if (!answer || answer->name != GetWindowTextString() || !HoldsWebcamLink())
        return;
    const CString caption = GetDialogTitle(), peer = GetWindowTextString();
    const HWND self = m_hWnd;
    SetWebcamButtonChecked(FALSE);
    GetWebcamConnector().Stop();
    if (!IsWindow(self))
        return;
    for (const RefusalTexts& texts : kRefusals) {
        if (texts.kind != kind)
            continue;
        AddNoticePair(PersianLiteralWithName(texts.persianLine, caption), English(texts.englishLine, peer));
        CMyAppMessages::ShowAppMessage(this, PersianLiteralWithName(texts.box, caption), kResultCaption, 0, TRUE);
        return;
    }
}

void CIMDlg::OnWebcamLinkMessage(UINT message)
{
    const CString caption = GetDialogTitle(), peer = GetWindowTextString();
    if (message == WM_WEBCAM_CONNECTED) {
        SetWebcamButtonChecked(TRUE);
        AddNoticePair(PersianLiteralWithName(kConnectedText, caption), English(kConnectedEnglish, peer));
    } else {
        SetWebcamButtonChecked(FALSE);
        AddNoticePair(PersianLiteralWithName(kClosedText, caption), English(kClosedEnglish, peer));
    }
}

void CIMDlg::EndWebcamLinkHeld()
{
    if (!HoldsWebcamLink())
        return;
    // A link that streams ends without WM_WEBCAM_CLOSED when this side stops it: the button
    // comes up here.
    const HWND self = m_hWnd;
    GetWebcamConnector().Stop();
    if (IsWindow(self))
        SetWebcamButtonChecked(FALSE);
}

void CIMDlg::OnWebcamButton()
{
    CWebcamConnector& link = GetWebcamConnector();
    const HWND self = m_hWnd;
    if (HoldsWebcamLink()) {
        link.Stop();
        if (IsWindow(self))
            SetWebcamButtonChecked(FALSE);
        return;
    }
    const CString peer = GetWindowTextString();
    const BOOL granted = link.AskAccept(TRUE, GetDialogTitle(), self);
    // The question (whether to end another window's link) ran messages.
    if (!IsWindow(self))
        return;
    const bool held = granted && g_pWebcamLinkDlg == self;
    SetWebcamButtonChecked(held);
    if (!held)
        return;
    AddNoticePair(PersianLiteralWithName(kWaitingText, GetFriendText()), English(kWaitingEnglish, peer));
    SendMsg(MSG_WEBCAM_REQUEST, peer.GetString());
}
