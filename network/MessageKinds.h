// The numbered kinds of the server protocol and the ids of the message classes that carry them.
// The numbers travel on the wire (a uint16 at frame offset 4): never renumber them.
//
// Direction, as this client uses them: S->C received only, C->S sent only, relayed = sent naming
// the peer and received with the peer's name when the peer sends it.
#pragma once

#include <cstdint>

enum MessageKind : uint16_t {
    MSG_LOGIN_DENIED_0 = 0,                 // S->C, no payload; login refused
    MSG_LOGIN_DENIED_1 = 1,                 // S->C, no payload; login refused
    MSG_LOGIN_DENIED_2 = 2,                 // S->C, no payload; login refused
    MSG_OK_BE_ONLINE = 3,                   // S->C, own record, friend records
    MSG_USER_OFFLINE_4 = 4,                 // S->C, name
    MSG_PRIVATE_MESSAGE = 5,                // S->C, sender;prefixed text
    MSG_ADD_FRIEND_INVALID = 6,             // S->C, name
    MSG_USER_OFFLINE_7 = 7,                 // S->C, name
    MSG_ADD_FRIEND_REQUEST = 8,             // S->C, name;info1:state;
    MSG_ACCEPT_YOU_9 = 9,                   // S->C, name;info1:state;
    MSG_ADD_FRIEND_REFUSED = 10,            // S->C, name
    MSG_ACCEPT_YOU_11 = 11,                 // S->C, name;info1:state;
    MSG_FRIEND_REMOVED = 12,                // S->C, name
    MSG_FRIEND_ADDRESS = 13,                // S->C, name=address;
    MSG_VOICE_REQUEST = 14,                 // relayed, name;
    MSG_FILE_OFFER = 17,                    // S->C, [sizeLow][sizeHigh] peer;fileName;spare;
    MSG_FILE_ACCEPT = 18,                   // relayed, name;
    MSG_VOICE_CONNECT_INFO = 20,            // relayed, [port][token] name;address;
    MSG_USER_CHANGE_STATE = 23,             // S->C, one user record
    MSG_CHATROOMS_LIST = 24,                // S->C, name=number; repeated
    MSG_SERVER_ERROR_25 = 25,               // S->C, no payload
    MSG_SERVER_ERROR_26 = 26,               // S->C, no payload
    MSG_CHATROOM_USER_CHANGE_STATE = 27,    // S->C, name;detail;number1;number2;flag;
    MSG_CHATROOM_MESSAGE = 28,              // S->C, sender;prefixed text
    MSG_CHATROOM_ENTER_NOW = 30,            // S->C, seven fields, then members
    MSG_OFFLINE_MESSAGES = 31,              // S->C, length-prefixed records
    MSG_CHATROOM_SPEAK_ALLOWED = 32,        // S->C, no payload
    MSG_CHATROOM_SPEAK_BLOCKED = 33,        // S->C, no payload
    MSG_OLD_VERSION = 34,                   // S->C, text to show
    MSG_FILE_REFUSE = 37,                   // relayed, name;
    MSG_FILE_BUSY = 38,                     // relayed, name;
    MSG_FILE_CONNECT_INFO = 39,             // relayed, [port][token] name;address;
    MSG_BLACKBOARD_REQUEST = 40,            // S->C, name;
    MSG_BLACKBOARD_ACCEPT = 41,             // relayed, name;
    MSG_BLACKBOARD_REFUSE = 42,             // relayed, name;
    MSG_BLACKBOARD_BUSY = 43,               // relayed, name;
    MSG_BLACKBOARD_CONNECT_INFO = 44,       // relayed, [port][token] name;address;
    MSG_WEBCAM_CONNECT_INFO = 45,           // relayed, [port][token] name;address;
    MSG_WEBCAM_REQUEST = 49,                // relayed, name;
    MSG_VOICE_ABORT = 50,                   // relayed, name;
    MSG_TRANSFER_ABORT = 51,                // relayed, name;
    MSG_CHATROOM_WEBCAM_FLAG_ON = 52,       // S->C, no payload
    MSG_CHATROOM_WEBCAM_FLAG_OFF = 53,      // S->C, no payload
    MSG_CHATROOM_WRITE_FLAG_ON = 54,        // S->C, no payload
    MSG_CHATROOM_WRITE_FLAG_OFF = 55,       // S->C, no payload
    MSG_LOGIN_DENIED_56 = 56,               // S->C, no payload; login refused
    MSG_KEEP_ALIVE = 100,                   // C->S, no payload
    MSG_HELO_SERVER = 101,                  // C->S, user;password;4.980116;0;
    MSG_SEND_PRIVATE_MESSAGE = 102,         // C->S, recipient;prefixed text
    MSG_SEND_MESSAGE_103 = 103,             // nobody sends it; recipient;prefixed text
    MSG_ADD_ME = 104,                       // C->S, name;
    MSG_ACCEPT_FRIEND = 105,                // C->S, name
    MSG_REFUSE_FRIEND = 106,                // C->S, name
    MSG_DELETE_FRIEND = 107,                // C->S, name
    MSG_GET_FRIEND_ADDRESS = 108,           // nobody sends it; name;
    MSG_VOICE_ACCEPT = 109,                 // relayed, name;
    MSG_VOICE_REFUSE = 110,                 // relayed, name;
    MSG_VOICE_BUSY = 111,                   // relayed, name;
    MSG_SEND_FILE_REQUEST = 112,            // relayed, [sizeLow][0] peer;fileName;;
    MSG_FILE_REQUEST_113 = 113,             // nobody sends it; as 112
    MSG_PEER_REQUEST_114 = 114,             // nobody sends it; name
    MSG_PEER_REQUEST_115 = 115,             // nobody sends it; name
    MSG_GET_CHATROOMS_LIST = 116,           // C->S, no payload
    MSG_CHATROOM_ENTER = 117,               // C->S, roomId;webcamFlag
    MSG_CHATROOM_LEAVE = 118,               // C->S, no payload
    MSG_SEND_CHATROOM_MESSAGE = 119,        // C->S, prefixed text
    MSG_EMPTY_121 = 121,                    // nobody sends it; no payload
    MSG_EMPTY_122 = 122,                    // nobody sends it; no payload
    MSG_EMPTY_125 = 125,                    // nobody sends it; no payload
    MSG_CHATROOM_ALLOW_SPEAK = 128,         // C->S, no payload
    MSG_CHATROOM_DISALLOW_SPEAK = 129,      // C->S, no payload
    MSG_WEBCAM_ACCEPT = 130,                // relayed, name;
    MSG_WEBCAM_REFUSE = 131,                // relayed, name;
    MSG_WEBCAM_BUSY = 132,                  // relayed, name;
    MSG_CHATROOM_DISALLOW_WRITE = 133,      // C->S, no payload
    MSG_CHATROOM_ALLOW_WRITE = 134,         // C->S, no payload
    MSG_CHATROOM_ALLOW_WEBCAM = 135,        // C->S, no payload
    MSG_CHATROOM_DISALLOW_WEBCAM = 136,     // C->S, no payload
    MSG_CHANGE_STATE_REQUEST = 150,         // C->S, [int32 state]
};

// The class that MsgHolderStruct::CreateByKind made for a kind. 0 means no message; 6, 13 and
// 18 are not used.
enum MessageClassId : int32_t {
    MESSAGE_CLASS_NONE = 0,
    MESSAGE_CLASS_MESSAGE = 1,                      // CMessage
    MESSAGE_CLASS_OK_BE_ONLINE = 2,                 // CMsgOkBeOnline
    MESSAGE_CLASS_OLD_VERSION = 3,                  // CMsgOldVersion
    MESSAGE_CLASS_USER_CHANGE_STATE = 4,            // CMsgUserChangeState
    MESSAGE_CLASS_SEND_MESSAGE = 5,                 // CMsgSendMessage
    MESSAGE_CLASS_ACCEPT_YOU = 7,                   // CMsgAcceptYou
    MESSAGE_CLASS_ADD_ME = 8,                       // CMsgAddMe
    MESSAGE_CLASS_NOT_VALID_USER = 9,               // CMsgNotValidUser
    MESSAGE_CLASS_GET_FRIEND_IP = 10,               // CMsgGetFriendIp
    MESSAGE_CLASS_REQUEST_FOR_VOICE = 11,           // CMsgRequestForVoice
    MESSAGE_CLASS_SEND_FILE_REQUEST = 12,           // CMsgSendFileRequest
    MESSAGE_CLASS_GET_CHATROOMS_LIST = 14,          // CMsgGetChatroomsList
    MESSAGE_CLASS_CHATROOM_ENTER_NOW = 15,          // CMsgChatroomEnterNow
    MESSAGE_CLASS_CHATROOM_USER_CHANGE_STATE = 16,  // CMsgChatroomUserChangeState
    MESSAGE_CLASS_OFFLINE_MESSAGES = 17,            // CMsgOfflineMessages
    MESSAGE_CLASS_HELO_SERVER = 19,                 // CMsgHeloServer
    MESSAGE_CLASS_CONNECT_VOICE = 20,               // CMsgConnectVoice
    MESSAGE_CLASS_CHANGE_STATE_REQUEST = 21,        // CMsgChangeStateRequest
};
