// The dispatcher's rows of the webcam link: a friend's offer (kind 49) and the later steps of a
// link (45 connect information, 130 accepted, 131 refused, 132 busy).
#pragma once

#include "app/VoiceCallDispatch.h"

// Kind 49: the sender's conversation window, found or made, rings and is handed the offer (the
// window asks and answers, CIMDlg). With no window to ask, the offer is refused (131) at once, so
// that the offering side never waits for an answer that cannot come.
void OnIncomingWebcamOffer(IVoiceDispatchHost& host, const MsgHolderStruct& holder,
                           IVoiceMessageSender& sender = ServerVoiceSender());

// Kinds 45, 130, 131, 132; true when the kind is one of them. Each goes only to the sender's own
// window, and only when that window holds the webcam link: a stranger's answer or connect
// information never reaches a link.
bool RouteWebcamMessage(IVoiceDispatchHost& host, const MsgHolderStruct& holder);
