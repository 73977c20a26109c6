// The server side of the messaging protocol: frames, UTF-16LE text and the payload layouts.
//
// This is the development server's own code, written apart from network/ so that tests of
// the client check its bytes against a second implementation.
//
//   +--------+--------+------------------------------+
//   | int32 L| uint16 |  L - 2 bytes of payload      |
//   |        |  kind  |                              |
//   +--------+--------+------------------------------+
//     0        4        6
//
// L counts the kind and the payload. The payload is UTF-16LE text with ';' fields, except for
// the connect-information kinds (20, 39, 44, 45) and file offers (17, 112, 113), which carry
// two int32 words before their text, and kind 150, which is one int32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

enum MessageKind : uint16_t {
    MSG_LOGIN_DENIED_0 = 0,
    MSG_LOGIN_DENIED_1 = 1,
    MSG_LOGIN_DENIED_2 = 2,
    MSG_OK_BE_ONLINE = 3,
    MSG_USER_OFFLINE_4 = 4,
    MSG_PRIVATE_MESSAGE = 5,
    MSG_ADD_FRIEND_INVALID = 6,
    MSG_USER_OFFLINE_7 = 7,
    MSG_ADD_FRIEND_REQUEST = 8,
    MSG_ACCEPT_YOU_9 = 9,
    MSG_ADD_FRIEND_REFUSED = 10,
    MSG_ACCEPT_YOU_11 = 11,
    MSG_FRIEND_REMOVED = 12,
    MSG_FRIEND_ADDRESS = 13,
    MSG_VOICE_REQUEST = 14,
    MSG_FILE_OFFER = 17,
    MSG_FILE_ACCEPT = 18,
    MSG_VOICE_CONNECT_INFO = 20,
    MSG_USER_CHANGE_STATE = 23,
    MSG_CHATROOMS_LIST = 24,
    MSG_SERVER_ERROR_25 = 25,
    MSG_SERVER_ERROR_26 = 26,
    MSG_CHATROOM_USER_CHANGE_STATE = 27,
    MSG_CHATROOM_MESSAGE = 28,
    MSG_CHATROOM_ENTER_NOW = 30,
    MSG_OFFLINE_MESSAGES = 31,
    MSG_CHATROOM_SPEAK_ALLOWED = 32,
    MSG_CHATROOM_SPEAK_BLOCKED = 33,
    MSG_OLD_VERSION = 34,
    MSG_FILE_REFUSE = 37,
    MSG_FILE_BUSY = 38,
    MSG_FILE_CONNECT_INFO = 39,
    MSG_BLACKBOARD_REQUEST = 40,
    MSG_BLACKBOARD_ACCEPT = 41,
    MSG_BLACKBOARD_REFUSE = 42,
    MSG_BLACKBOARD_BUSY = 43,
    MSG_BLACKBOARD_CONNECT_INFO = 44,
    MSG_WEBCAM_CONNECT_INFO = 45,
    MSG_WEBCAM_REQUEST = 49,
    MSG_VOICE_ABORT = 50,
    MSG_TRANSFER_ABORT = 51,
    MSG_CHATROOM_WEBCAM_FLAG_ON = 52,
    MSG_CHATROOM_WEBCAM_FLAG_OFF = 53,
    MSG_CHATROOM_WRITE_FLAG_ON = 54,
    MSG_CHATROOM_WRITE_FLAG_OFF = 55,
    MSG_LOGIN_DENIED_56 = 56,
    MSG_KEEP_ALIVE = 100,
    MSG_HELO_SERVER = 101,
    MSG_SEND_PRIVATE_MESSAGE = 102,
    MSG_SEND_MESSAGE_103 = 103,
    MSG_ADD_ME = 104,
    MSG_ACCEPT_FRIEND = 105,
    MSG_REFUSE_FRIEND = 106,
    MSG_DELETE_FRIEND = 107,
    MSG_GET_FRIEND_ADDRESS = 108,
    MSG_VOICE_ACCEPT = 109,
    MSG_VOICE_REFUSE = 110,
    MSG_VOICE_BUSY = 111,
    MSG_SEND_FILE_REQUEST = 112,
    MSG_FILE_REQUEST_113 = 113,
    MSG_GET_CHATROOMS_LIST = 116,
    MSG_CHATROOM_ENTER = 117,
    MSG_CHATROOM_LEAVE = 118,
    MSG_SEND_CHATROOM_MESSAGE = 119,
    MSG_CHATROOM_ALLOW_SPEAK = 128,
    MSG_CHATROOM_DISALLOW_SPEAK = 129,
    MSG_WEBCAM_ACCEPT = 130,
    MSG_WEBCAM_REFUSE = 131,
    MSG_WEBCAM_BUSY = 132,
    MSG_CHATROOM_DISALLOW_WRITE = 133,
    MSG_CHATROOM_ALLOW_WRITE = 134,
    MSG_CHATROOM_ALLOW_WEBCAM = 135,
    MSG_CHATROOM_DISALLOW_WEBCAM = 136,
    MSG_CHANGE_STATE_REQUEST = 150,
};

// Bounds of L. The client's receive buffer is 327,680 bytes and must hold a whole frame, so no
// frame in either direction may be longer than that.
constexpr int32_t kMinFrameLength = 2;
constexpr int32_t kMaxFrameLength = 327680 - 4;
constexpr size_t kHeaderSize = 6;

// Kinds whose payload starts with two int32 words.
bool HasTwoWords(uint16_t kind);

struct Frame {
    uint16_t kind = 0;
    std::string payload;  // raw payload bytes
};

// One whole frame on the wire. The caller keeps the payload within kMaxFrameLength - 2.
std::string EncodeFrame(uint16_t kind, std::string_view payload);

enum class CutStatus { kNeedMore, kFrame, kBad };

struct CutResult {
    CutStatus status = CutStatus::kNeedMore;
    Frame frame;        // set for kFrame
    size_t size = 0;    // bytes the frame took, header included (kFrame)
    std::string error;  // set for kBad
};

// Reads the whole frame that starts `offset` bytes into `bytes`, leaving the bytes as they are.
// A length outside the bounds or an odd payload length (every layout is made of 16-bit units
// and 32-bit words) is kBad as soon as the length field is there, so a bad peer is found
// without waiting for bytes that never come.
CutResult CutFrameAt(std::string_view bytes, size_t offset);

// Takes the first whole frame off the front of `buffer`.
CutResult CutFrame(std::string& buffer);

// Cuts every whole frame at the front of `buffer` in one pass, handing each to `take` in order,
// then removes the bytes of the frames taken with one move: a read full of small frames costs
// time in proportion to its bytes, not to their square. `take` returns false to stop (its
// connection is going); the frames after it stay in the buffer. Answers kNeedMore when every
// whole frame was taken, kFrame when `take` stopped, and kBad with the reason in `error` at a
// malformed frame (the frames before it were taken).
template <typename Take>
CutStatus CutFrames(std::string& buffer, Take&& take, std::string& error)
{
    size_t used = 0;
    CutStatus status = CutStatus::kNeedMore;
    for (;;) {
        CutResult cut = CutFrameAt(buffer, used);
        if (cut.status == CutStatus::kBad) {
            error = std::move(cut.error);
            status = CutStatus::kBad;
            break;
        }
        if (cut.status == CutStatus::kNeedMore) {
            break;
        }
        used += cut.size;
        if (!take(cut.frame)) {
            status = CutStatus::kFrame;
            break;
        }
    }
    buffer.erase(0, used);
    return status;
}

// ---- UTF-16LE text ----

std::string EncodeText(std::u16string_view text);
// `bytes` must have an even size; an odd last byte is ignored.
std::u16string DecodeText(std::string_view bytes);
// Strict UTF-8 (no overlongs, no surrogates); false on bad input.
bool FromUtf8(std::string_view utf8, std::u16string& out);
// Lone surrogates become U+FFFD; for logs and tests.
std::string ToUtf8(std::u16string_view text);
// For ASCII-only literals in code.
std::u16string Ascii(std::string_view ascii);

std::u16string Decimal(int64_t value);
// The C library's decimal conversion as the client reads numbers: leading blanks, a sign,
// digits while they last; no digits read as 0; clamped to int32.
int32_t ReadNumber(std::u16string_view token);

// Names compare without regard to case, folding ASCII letters only.
bool SameName(std::u16string_view a, std::u16string_view b);
std::u16string NameKey(std::u16string_view name);

// The token rule: the token is the text before the first character of `delims`; the token and
// that one delimiter leave the front of `rest`. Without a delimiter the whole rest is the token.
std::u16string NextToken(std::u16string& rest, std::u16string_view delims);

// ---- payload layouts ----

std::string WordsPayload(int32_t word0, int32_t word1, std::u16string_view text);
// False when the payload is shorter than the two words.
bool SplitWords(std::string_view payload, int32_t& word0, int32_t& word1, std::u16string& text);
std::string Int32Payload(int32_t value);
bool ReadInt32Payload(std::string_view payload, int32_t& value);

// One friend, group header or the signed-in user:
// name;groupId;userFlag;info1;info2;state;info3|
struct UserRecord {
    std::u16string name;
    int32_t groupId = 0;
    int32_t userFlag = 0;
    std::u16string info1;
    std::u16string info2;
    int32_t state = -1;
    std::u16string info3;
};
std::u16string FormatUserRecord(const UserRecord& record);
std::u16string FormatLoginAnswer(const UserRecord& own, const std::vector<UserRecord>& others);

// name;info1:state; (kinds 8, 9, 11)
std::u16string FormatFriendNotice(std::u16string_view name, std::u16string_view info1, int32_t state);

// name=number; repeated (kind 24)
struct RoomListEntry {
    std::u16string name;
    int32_t number = 0;
};
std::u16string FormatRoomList(const std::vector<RoomListEntry>& rooms);

// A member of a room: in kind 30 name;detail;subcode,role,flag; and in kind 27
// name;detail;subcode;role;flag;
struct RoomMember {
    std::u16string name;
    std::u16string detail;
    int32_t subcode = 0;  // 0 entered (or present), 1 current member, 2 left
    int32_t role = 0;     // 2 moderator
    int32_t flag = 0;
};
enum RoomMemberSubcode : int32_t { kMemberPresent = 0, kMemberCurrent = 1, kMemberLeft = 2 };

// Kind 30: roomId;voiceHost;roomNumber1;roomNumber2;voicePort;spare;title; then the members.
struct RoomEnterAnswer {
    int32_t roomId = 0;
    std::u16string voiceHost;
    int32_t roomNumber1 = 0;
    int32_t roomNumber2 = 0;
    int32_t voicePort = 0;
    int32_t spare = 0;
    std::u16string title;
    std::vector<RoomMember> members;
};
std::u16string FormatRoomEnter(const RoomEnterAnswer& answer);
std::u16string FormatRoomMemberChange(const RoomMember& member);

// Kind 31 record: n, a blank, then n characters of sender;v;text(v characters);time;
// The text keeps its "FA " or "EN C=<colour> " prefix as the sender's client sent it.
struct OfflineRecord {
    std::u16string sender;
    std::u16string prefixedText;
    int64_t time = 0;
};
std::u16string FormatOfflineRecord(const OfflineRecord& record);

// user;password;version;status; (kind 101)
struct HelloRequest {
    std::u16string user;
    std::u16string password;
    std::u16string version;
    int32_t status = 0;
};
// False when the text has no user and password fields.
bool ParseHello(std::u16string_view text, HelloRequest& out);

// True for the typing notice: the text after its prefix is the single character 0x01.
bool IsTypingNotice(std::u16string_view prefixedText);

}  // namespace devserver
