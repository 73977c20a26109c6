/*
 * Handles a friend's webcam offer and routes the webcam link's later messages, reusing the voice
 * dispatcher's host and sender lookup. The conversation window, not this code, asks the user and
 * answers an offer.
 */
#include "app/WebcamOfferDispatch.h"

#include "Webcam/WebcamConnector.h"
#include "app/NotificationSounds.h"
#include "network/Messages.h"

void OnIncomingWebcamOffer(IVoiceDispatchHost& host, const MsgHolderStruct& holder, IVoiceMessageSender& sender)
{
    const CString offerer = LinkMessageSender(holder);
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
        // While no window holds the webcam link, each of these kinds is claimed and dropped. A
        // message whose sender's window is not the holder is dropped with a debug trace.
        if (!g_pWebcamLinkDlg)
            return true;
        HWND window = host.FindChatWindow(LinkMessageSender(holder));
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
