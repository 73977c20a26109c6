// Every message class of the server protocol, for the code that makes, sends and dispatches
// them.
#pragma once

#include "network/Message.h"
#include "network/MessageKinds.h"
#include "network/MsgChatRoom.h"
#include "network/MsgFriends.h"
#include "network/MsgLinks.h"
#include "network/MsgLogin.h"
#include "network/MsgOffline.h"
#include "network/MsgText.h"
