#include "app/WebcamOfferDispatch.h"

#include "Webcam/WebcamConnector.h"
#include "app/NotificationSounds.h"
#include "network/Messages.h"

namespace {

// The sender: the whole text of a name kind, the first field of the connect information.
CString SenderOf(const MsgHolderStruct& holder)
{
    if (holder.classId == MESSAGE_CLASS_REQUEST_FOR_VOICE)
        return static_cast<const CMsgRequestForVoice*>(holder.message.get())->name;
    if (holder.classId == MESSAGE_CLASS_CONNECT_VOICE)
        return static_cast<const CMsgConnectVoice*>(holder.message.get())->name;
    return CString();
}

}  // namespace

void OnIncomingWebcamOffer(IVoiceDispatchHost& host, const MsgHolderStruct& holder, IVoiceMessageSender& sender)
{
    const CString offerer = SenderOf(holder);
    if (offerer.IsEmpty())
        return;
    HWND window = host.OpenChatWindowFor(offerer);
    if (!window) {
        sender.SendVoiceKind(MSG_WEBCAM_REFUSE, offerer);
        return;
    }
    PlaySoundEvent(SOUND_RING);
    host.HandToWindow(window, holder);
}

bool RouteWebcamMessage(IVoiceDispatchHost& host, const MsgHolderStruct& holder)
{
    if (!holder.message)
        return false;
    switch (holder.message->kind) {
    case MSG_WEBCAM_CONNECT_INFO:
    case MSG_WEBCAM_ACCEPT:
    case MSG_WEBCAM_REFUSE:
    case MSG_WEBCAM_BUSY: {
        if (!g_pWebcamLinkDlg)
            return true;
        HWND window = host.FindChatWindow(SenderOf(holder));
        if (window && window == g_pWebcamLinkDlg)
            host.HandToWindow(window, holder);
        else
            TRACE("webcam message %u: not from the window of the link, dropped\n", unsigned(holder.message->kind));
        return true;
    }
    default:
        return false;
    }
}
