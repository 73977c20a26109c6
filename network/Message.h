// One message of the server protocol, its frame, and the holder that carries a received message
// to the main window.
//
// Server frame (little-endian, no alignment):
//
//   offset  width       field
//   0       int32       L: bytes that follow this field (kind and payload), at least 2
//   4       uint16      kind
//   6       L - 2       payload
//
// The payload is UTF-16LE text without a terminating zero, except for three layouts:
//   - connect information (20, 39, 44, 45) and file offers (17, 112, 113):
//       [int32 word 0][int32 word 1] UTF-16LE text
//   - MSG_CHANGE_STATE_REQUEST (150): [int32 state] and nothing else (L = 6).
// Fields inside the text are separated by ';' (and '=', ',', '|', ' ' where a kind says so);
// numbers are decimal text.
#pragma once

#include "network/MessageKinds.h"
#include "platform/framework/afx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Size of the frame header: L and the kind.
constexpr int MESSAGE_HEADER_SIZE = 6;

// Little-endian fields of a frame, read and written byte by byte.
int32_t ReadInt32LE(const BYTE* at);
uint16_t ReadUInt16LE(const BYTE* at);
void WriteInt32LE(BYTE* at, int32_t value);
void WriteUInt16LE(BYTE* at, uint16_t value);

// Widens 8-bit Latin text (user names, passwords, addresses, English messages) to UTF-16 the way
// the Windows-1252 code page does for every byte but 0x80-0x9F. Those 32 bytes keep their own
// value (U+0080-U+009F) instead of becoming the code page's typographic signs: a receiving
// client keeps the low byte of every code unit it does not know, so this way every byte arrives
// unchanged at another client, while U+20AC and friends would arrive as other bytes.
std::u16string WidenAnsiText(const CString& text);

class CMessage {
public:
    CMessage();
    virtual ~CMessage();
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // Drops the frame and empties the text; the members of derived classes stay.
    virtual void Reset();

    // Makes `frame` and `length` from the members. The sender reads `length` and sends
    // length + 4 bytes of `frame`. A text payload is left in `text` as it was assembled, before
    // widening, with the placeholders that the header overwrites. The base class builds a
    // frame without payload.
    virtual void Build();

    // Cuts the first frame out of the receive buffer and fills the message from it.
    //
    // A frame whose header is incomplete, whose L is below 2 or whose L + 4 bytes are not all
    // in the buffer is left where it is and refused: the caller must close the link, since the
    // stream can no longer be cut into frames. Every other frame is removed from the buffer
    // (the rest moves to the front, fillCount drops by L + 4) even when its payload is then
    // refused, so the stream stays in step. A payload is refused as a whole when its length is
    // odd (not UTF-16) or shorter than the integer fields of its kind. Refusals return false
    // and leave the reason in `parseError`.
    virtual bool Parse(BYTE* buffer, int& fillCount);

    // The payload text, narrowed to 8 bits.
    CString text;
    // Set when `frame` was made from a widened text (the placeholder method) rather than
    // written field by field; both kinds of frame are held the same way here.
    bool frameIsBstr;
    uint16_t kind;
    // The frame's L.
    int32_t length;
    // Built: the whole frame, length + 4 bytes. Parsed: the payload followed by two zero bytes
    // (length bytes).
    std::vector<BYTE> frame;

    // Why the last Parse refused its frame, or which part of the payload it dropped; nullptr
    // when everything was taken. A static text.
    const char* parseError;

protected:
    // Builds a frame of L = 2 + payloadBytes whose payload is zero: the caller writes it.
    void BuildFields(int payloadBytes);
    // The placeholder method: `wide` is the whole payload text as UTF-16, beginning with the
    // placeholder characters that L, the kind and the integer words overwrite. It is counted up
    // to its first zero unit, as the peers count it, but never below minUnits (the
    // placeholders), so that the header and the integer words always fit.
    void EncodeFrame(const std::u16string& wide, size_t minUnits = 3);
    // Payload text from the given byte of the received payload on, narrowed (the Persian keheh
    // flag clear). Used by the layouts with integer words in front of their text.
    CString NarrowPayloadFrom(int payloadOffset) const;
    int PayloadSize() const { return length - 2; }
    // The int32 payload word at the index (0 or 1); the caller has checked PayloadSize().
    int32_t PayloadWord(int index) const;
    // Refuses a payload shorter than `bytes` of integer fields; true when it is long enough.
    bool RequirePayloadWords(int bytes);
};

// The received message that code 5 of the connection event hands to the main window: the class
// id and the message, owned by the holder.
struct MsgHolderStruct {
    int32_t classId = MESSAGE_CLASS_NONE;
    std::unique_ptr<CMessage> message;

    MsgHolderStruct() = default;
    MsgHolderStruct(const MsgHolderStruct&) = delete;
    MsgHolderStruct& operator=(const MsgHolderStruct&) = delete;

    // Deletes the held message and leaves the holder empty.
    void Clear();
    // Deletes any held message, then makes the message class of the kind with its `kind` set.
    // A kind that no class carries, or a failed allocation, leaves the holder empty; the result
    // says whether a message was made.
    bool CreateByKind(uint16_t kind);
};
