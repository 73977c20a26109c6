/*
 * Turns protocol messages into little-endian frames and back, and maps each received kind to the
 * class that carries it. A message is built either with BuildFields, where the caller writes the
 * fields, or with EncodeFrame, where widened text is written and the header then overwrites its
 * leading placeholder units; both leave the whole frame in `frame` and its L in `length`. Parse
 * cuts one frame off the front of a receive buffer, keeps the payload plus a zero unit in `frame`
 * and narrows the text into `text`. Derived classes then read integer words with PayloadWord and
 * later text with NarrowPayloadFrom. CreateByKind makes the class for a kind, with its id, and the
 * holder owns it.
 */
#include "network/Message.h"

#include "GUIClasses/PersianText.h"
#include "network/Messages.h"

#include <cstring>
#include <new>

// Assembles the bytes in unsigned arithmetic so that no shift reaches an int's sign bit, and the
// cast then gives the signed value: bytes FE FF FF FF read as 0xFFFFFFFE and return -2.
int32_t ReadInt32LE(const BYTE* at)
{
    const uint32_t value = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                           uint32_t(at[3]) << 24;
    return static_cast<int32_t>(value);
}

uint16_t ReadUInt16LE(const BYTE* at)
{
    // The bytes are promoted to int before the shift, so bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void WriteInt32LE(BYTE* at, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    // Stores the lowest byte first, so -2 is written as FE FF FF FF, the exact inverse of
    // ReadInt32LE.
    at[0] = BYTE(bits);
    at[1] = BYTE(bits >> 8);
    at[2] = BYTE(bits >> 16);
    at[3] = BYTE(bits >> 24);
}

void WriteUInt16LE(BYTE* at, uint16_t value)
{
    at[0] = BYTE(value);
    at[1] = BYTE(value >> 8);
}

std::u16string WidenAnsiText(const CString& text)
{
    std::u16string wide;
    wide.reserve(text.GetLength());
    // Iterating as unsigned char keeps each byte's value in 0-255, so byte 0xE9 becomes U+00E9; a
    // signed char would have widened to 0xFFE9.
    for (unsigned char byte : text.str())
        wide.push_back(char16_t(byte));
    return wide;
}

CMessage::CMessage() : frameIsBstr(false), kind(0), length(0), parseError(nullptr) {}

CMessage::~CMessage()
{
    // Only the base part exists by now, so the base Reset is the one meant.
    CMessage::Reset();
}

void CMessage::Reset()
{
    frame.clear();
    // clear keeps the storage and shrink_to_fit asks for it to be released too; kind and
    // parseError survive a Reset.
    frame.shrink_to_fit();
    length = 0;
    frameIsBstr = false;
    text.Empty();
}

void CMessage::Build()
{
    BuildFields(0);
}

void CMessage::BuildFields(int payloadBytes)
{
    // L counts the kind's two bytes plus the payload. With payloadBytes 4 (a single int32, as kind
    // 150 sends), L is 6 and the zeroed frame is 10 bytes, with the header in its first 6.
    length = 2 + payloadBytes;
    frameIsBstr = false;
    frame.assign(size_t(length) + 4, 0);
    WriteInt32LE(frame.data(), length);
    WriteUInt16LE(frame.data() + 4, kind);
}

void CMessage::EncodeFrame(const std::u16string& wide, size_t minUnits)
{
    size_t units = 0;
    // Counts up to the first zero unit, as the peers do, so units after it are not sent.
    while (units < wide.size() && wide[units] != 0)
        ++units;
    // Never shorter than the placeholders, so the header written below stays inside the frame.
    if (units < minUnits)
        units = minUnits;
    frame.assign(units * 2, 0);
    // Copies the whole text, placeholders included, before the header writes below overwrite bytes
    // 0-5, so the order matters. For example "   5;0" gives 6 units and 12 bytes, L = 8 and the
    // payload "5;0".
    for (size_t i = 0; i < units && i < wide.size(); ++i)
        WriteUInt16LE(frame.data() + 2 * i, wide[i]);
    length = static_cast<int32_t>(units * 2 - 4);
    WriteInt32LE(frame.data(), length);
    WriteUInt16LE(frame.data() + 4, kind);
    frameIsBstr = true;
}

bool CMessage::Parse(BYTE* buffer, int& fillCount)
{
    // Reset comes first, so a refused frame leaves no text or frame from an earlier message.
    Reset();
    parseError = nullptr;
    if (buffer == nullptr || fillCount < MESSAGE_HEADER_SIZE) {
        parseError = "frame header incomplete";
        return false;
    }
    const int32_t frameLength = ReadInt32LE(buffer);
    if (frameLength < 2) {
        parseError = "frame length below 2";
        return false;
    }
    // The same test as L + 4 > fillCount, written so that a huge L cannot overflow the sum.
    if (frameLength > fillCount - 4) {
        parseError = "frame incomplete";
        return false;
    }
    length = frameLength;
    kind = ReadUInt16LE(buffer + 4);

    // The payload and a terminating zero unit.
    const int payloadBytes = frameLength - 2;
    // frame holds L bytes: the L - 2 payload bytes are copied in, and the last two stay zero.
    frame.assign(size_t(frameLength), 0);
    std::memcpy(frame.data(), buffer + MESSAGE_HEADER_SIZE, size_t(payloadBytes));

    const int consumed = frameLength + 4;
    // The frame is removed before the odd-length check, so even a refused payload leaves the next
    // frame at the buffer's front. With fillCount 30 and L 10, 14 bytes are consumed and 16
    // remain.
    std::memmove(buffer, buffer + consumed, size_t(fillCount - consumed));
    fillCount -= consumed;

    if (payloadBytes % 2 != 0) {
        parseError = "payload of odd length";
        return false;
    }

    // A payload that holds the units 'F' 'A' anywhere (before its end) is Persian text.
    std::u16string wide;
    wide.reserve(size_t(payloadBytes / 2) + 1);
    bool persian = false;
    // The scan stops at the first zero unit, so an 'F' 'A' pair after a zero never sets the flag.
    for (int i = 0; i < payloadBytes; i += 2) {
        const char16_t unit = ReadUInt16LE(frame.data() + i);
        if (unit == 0)
            break;
        if (unit == u'A' && !wide.empty() && wide.back() == u'F')
            persian = true;
        wide.push_back(unit);
    }
    // The Persian flag is passed as 1 when the pair was seen and 0 otherwise.
    ConvertWideText(text, reinterpret_cast<const WCHAR*>(wide.c_str()), persian ? 1 : 0);
    return true;
}

CString CMessage::NarrowPayloadFrom(int payloadOffset) const
{
    std::u16string wide;
    // i + 1 < PayloadSize keeps both bytes of a unit inside the payload. An offset of 8 skips the
    // two int32 words of the connect and file layouts.
    for (int i = payloadOffset; i + 1 < PayloadSize(); i += 2) {
        const char16_t unit = ReadUInt16LE(frame.data() + i);
        if (unit == 0)
            break;
        wide.push_back(unit);
    }
    CString narrowed;
    ConvertWideText(narrowed, reinterpret_cast<const WCHAR*>(wide.c_str()), 0);
    return narrowed;
}

int32_t CMessage::PayloadWord(int index) const
{
    // After Parse, frame begins with the payload, so index 1 reads payload bytes 4-7.
    return ReadInt32LE(frame.data() + 4 * index);
}

bool CMessage::RequirePayloadWords(int bytes)
{
    if (PayloadSize() >= bytes)
        return true;
    // A refused payload leaves no half-read text behind; for example, a check for 8 bytes fails on
    // a 6-byte payload.
    text.Empty();
    parseError = "payload shorter than its integer fields";
    return false;
}

void MsgHolderStruct::Clear()
{
    message.reset();
    classId = MESSAGE_CLASS_NONE;
}

namespace {

template <class T>
std::unique_ptr<CMessage> Make()
{
    // nothrow new gives null on a failed allocation, which becomes an empty pointer that
    // CreateByKind reports as false.
    return std::unique_ptr<CMessage>(new (std::nothrow) T);
}

// The class that carries each kind.
std::unique_ptr<CMessage> MakeForKind(uint16_t kind, int32_t& classId)
{
    // Several kinds share one class: kinds 14 and 130 both give CMsgRequestForVoice with id 11. An
    // unlisted kind gives null and MESSAGE_CLASS_NONE.
    switch (kind) {
    case MSG_LOGIN_DENIED_0:
    case MSG_LOGIN_DENIED_1:
    case MSG_LOGIN_DENIED_2:
    case MSG_SERVER_ERROR_25:
    case MSG_SERVER_ERROR_26:
    case MSG_CHATROOM_SPEAK_ALLOWED:
    case MSG_CHATROOM_SPEAK_BLOCKED:
    case MSG_CHATROOM_WEBCAM_FLAG_ON:
    case MSG_CHATROOM_WEBCAM_FLAG_OFF:
    case MSG_CHATROOM_WRITE_FLAG_ON:
    case MSG_CHATROOM_WRITE_FLAG_OFF:
    case MSG_LOGIN_DENIED_56:
    case MSG_KEEP_ALIVE:
    case MSG_GET_CHATROOMS_LIST:
    case MSG_CHATROOM_LEAVE:
    case MSG_EMPTY_121:
    case MSG_EMPTY_122:
    case MSG_EMPTY_125:
    case MSG_CHATROOM_ALLOW_SPEAK:
    case MSG_CHATROOM_DISALLOW_SPEAK:
    case MSG_CHATROOM_DISALLOW_WRITE:
    case MSG_CHATROOM_ALLOW_WRITE:
    case MSG_CHATROOM_ALLOW_WEBCAM:
    case MSG_CHATROOM_DISALLOW_WEBCAM:
        classId = MESSAGE_CLASS_MESSAGE;
        return Make<CMessage>();
    case MSG_OK_BE_ONLINE:
        classId = MESSAGE_CLASS_OK_BE_ONLINE;
        return Make<CMsgOkBeOnline>();
    case MSG_OLD_VERSION:
        classId = MESSAGE_CLASS_OLD_VERSION;
        return Make<CMsgOldVersion>();
    case MSG_USER_OFFLINE_4:
    case MSG_USER_OFFLINE_7:
    case MSG_USER_CHANGE_STATE:
        classId = MESSAGE_CLASS_USER_CHANGE_STATE;
        return Make<CMsgUserChangeState>();
    case MSG_PRIVATE_MESSAGE:
    case MSG_CHATROOM_MESSAGE:
    case MSG_SEND_PRIVATE_MESSAGE:
    case MSG_SEND_MESSAGE_103:
    case MSG_SEND_CHATROOM_MESSAGE:
        classId = MESSAGE_CLASS_SEND_MESSAGE;
        return Make<CMsgSendMessage>();
    case MSG_ACCEPT_YOU_9:
    case MSG_ACCEPT_YOU_11:
    case MSG_ACCEPT_FRIEND:
        classId = MESSAGE_CLASS_ACCEPT_YOU;
        return Make<CMsgAcceptYou>();
    case MSG_ADD_FRIEND_REQUEST:
    case MSG_ADD_ME:
        classId = MESSAGE_CLASS_ADD_ME;
        return Make<CMsgAddMe>();
    case MSG_ADD_FRIEND_INVALID:
    case MSG_ADD_FRIEND_REFUSED:
    case MSG_FRIEND_REMOVED:
    case MSG_REFUSE_FRIEND:
    case MSG_DELETE_FRIEND:
        classId = MESSAGE_CLASS_NOT_VALID_USER;
        return Make<CMsgNotValidUser>();
    case MSG_FRIEND_ADDRESS:
    case MSG_GET_FRIEND_ADDRESS:
        classId = MESSAGE_CLASS_GET_FRIEND_IP;
        return Make<CMsgGetFriendIp>();
    case MSG_VOICE_REQUEST:
    case MSG_FILE_ACCEPT:
    case MSG_FILE_REFUSE:
    case MSG_FILE_BUSY:
    case MSG_BLACKBOARD_REQUEST:
    case MSG_BLACKBOARD_ACCEPT:
    case MSG_BLACKBOARD_REFUSE:
    case MSG_BLACKBOARD_BUSY:
    case MSG_WEBCAM_REQUEST:
    case MSG_VOICE_ABORT:
    case MSG_TRANSFER_ABORT:
    case MSG_VOICE_ACCEPT:
    case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY:
    case MSG_PEER_REQUEST_114:
    case MSG_PEER_REQUEST_115:
    case MSG_WEBCAM_ACCEPT:
    case MSG_WEBCAM_REFUSE:
    case MSG_WEBCAM_BUSY:
        classId = MESSAGE_CLASS_REQUEST_FOR_VOICE;
        return Make<CMsgRequestForVoice>();
    case MSG_FILE_OFFER:
    case MSG_SEND_FILE_REQUEST:
    case MSG_FILE_REQUEST_113:
        classId = MESSAGE_CLASS_SEND_FILE_REQUEST;
        return Make<CMsgSendFileRequest>();
    case MSG_CHATROOMS_LIST:
        classId = MESSAGE_CLASS_GET_CHATROOMS_LIST;
        return Make<CMsgGetChatroomsList>();
    case MSG_CHATROOM_ENTER_NOW:
    case MSG_CHATROOM_ENTER:
        classId = MESSAGE_CLASS_CHATROOM_ENTER_NOW;
        return Make<CMsgChatroomEnterNow>();
    case MSG_CHATROOM_USER_CHANGE_STATE:
        classId = MESSAGE_CLASS_CHATROOM_USER_CHANGE_STATE;
        return Make<CMsgChatroomUserChangeState>();
    case MSG_OFFLINE_MESSAGES:
        classId = MESSAGE_CLASS_OFFLINE_MESSAGES;
        return Make<CMsgOfflineMessages>();
    case MSG_HELO_SERVER:
        classId = MESSAGE_CLASS_HELO_SERVER;
        return Make<CMsgHeloServer>();
    case MSG_VOICE_CONNECT_INFO:
    case MSG_FILE_CONNECT_INFO:
    case MSG_BLACKBOARD_CONNECT_INFO:
    case MSG_WEBCAM_CONNECT_INFO:
        classId = MESSAGE_CLASS_CONNECT_VOICE;
        return Make<CMsgConnectVoice>();
    case MSG_CHANGE_STATE_REQUEST:
        classId = MESSAGE_CLASS_CHANGE_STATE_REQUEST;
        return Make<CMsgChangeStateRequest>();
    default:
        classId = MESSAGE_CLASS_NONE;
        return nullptr;
    }
}

}  // namespace

bool MsgHolderStruct::CreateByKind(uint16_t kind)
{
    // Cleared first, so a failed make leaves the holder empty instead of holding the previous
    // message.
    Clear();
    int32_t id = MESSAGE_CLASS_NONE;
    std::unique_ptr<CMessage> made = MakeForKind(kind, id);
    if (!made)
        return false;
    // The kind is set here because the class alone does not tell which of its kinds it carries.
    made->kind = kind;
    message = std::move(made);
    // classId is set only once a message is held, so it stays MESSAGE_CLASS_NONE on failure.
    classId = id;
    return true;
}
