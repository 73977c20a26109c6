// fuzz-deps: network devserver_lib
//
// The bytes a server sends, cut into frames and parsed the way the server connection does it:
// the message class comes from MsgHolderStruct::CreateByKind for the frame's kind, Parse cuts
// the frame out of the buffer, and a kind that no class carries is dropped whole.
//
// What must hold for every input:
//   - Parse reads nothing past fillCount (each call gets an exactly sized heap copy);
//   - a frame whose header is whole and whose L fits leaves the buffer, exactly L + 4 bytes of
//     it, and the rest moves down unchanged; any other header leaves the buffer untouched and is
//     refused, with a reason;
//   - the client cuts frames where the devserver's independent cutter does;
//   - narrowing never makes a NUL, and makes a delimiter only from that delimiter;
//   - every received text field is free of NUL, so C-string handling cannot cut it;
//   - a message the client can also send parses back to the same fields once rebuilt.
#include "devserver/wire.h"
#include "network/Messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_server_messages: %s\n", what);
        std::abort();
    }
}

void CheckNoNul(const CString& text, const char* field)
{
    if (std::memchr(text.GetString(), 0, size_t(text.GetLength())) != nullptr) {
        std::fprintf(stderr, "fuzz_server_messages: NUL inside %s\n", field);
        std::abort();
    }
}

void CheckUser(const CUserInfo& user)
{
    CheckNoNul(user.name, "user name");
    CheckNoNul(user.info1, "user info1");
    CheckNoNul(user.info2, "user info2");
    CheckNoNul(user.info3, "user info3");
}

void CheckRoomUser(const CChatRoomUser& user)
{
    CheckNoNul(user.name, "room member name");
    CheckNoNul(user.detail, "room member detail");
}

// Parses one whole frame (exactly sized) with a fresh message of type T; null when refused.
template <class T>
std::unique_ptr<T> ParseAs(uint16_t kind, const std::vector<BYTE>& frame)
{
    auto message = std::make_unique<T>();
    message->kind = kind;
    std::vector<BYTE> copy = frame;
    int fill = int(copy.size());
    if (!message->Parse(copy.data(), fill))
        return nullptr;
    Check(fill == 0, "a rebuilt frame was not taken whole");
    return message;
}

// Build gives length + 4 bytes that start with L and the kind.
void CheckBuilt(const CMessage& m)
{
    Check(m.frame.size() == size_t(m.length) + 4, "built frame is not length + 4 bytes");
    Check(ReadInt32LE(m.frame.data()) == m.length, "built frame does not start with its L");
    Check(ReadUInt16LE(m.frame.data() + 4) == m.kind, "built frame carries another kind");
}

// The fields of a received message that the client can send back with the same layout.
void CheckRoundTrip(const CMessage& received)
{
    if (auto* in = dynamic_cast<const CMsgConnectVoice*>(&received)) {
        CMsgConnectVoice out;
        out.kind = in->kind;
        out.port = in->port;
        out.token = in->token;
        out.name = in->name;
        out.address = in->address;
        out.Build();
        CheckBuilt(out);
        auto back = ParseAs<CMsgConnectVoice>(out.kind, out.frame);
        Check(back != nullptr, "rebuilt connect information refused");
        Check(back->port == in->port && back->token == in->token, "connect words changed");
        Check(back->name.str() == in->name.str(), "connect name changed");
        Check(back->address.str() == in->address.str(), "connect address changed");
    } else if (auto* in = dynamic_cast<const CMsgChangeStateRequest*>(&received)) {
        CMsgChangeStateRequest out;
        out.kind = in->kind;
        out.state = in->state;
        out.Build();
        CheckBuilt(out);
        Check(out.length == 6, "state change is not one word");
        auto back = ParseAs<CMsgChangeStateRequest>(out.kind, out.frame);
        Check(back != nullptr && back->state == in->state, "state changed on the way back");
    } else if (auto* in = dynamic_cast<const CMsgRequestForVoice*>(&received)) {
        // Received with the whole text as the name, sent with the name as the whole text.
        CMsgRequestForVoice out;
        out.kind = in->kind;
        out.name = in->name;
        out.Build();
        CheckBuilt(out);
        auto back = ParseAs<CMsgRequestForVoice>(out.kind, out.frame);
        Check(back != nullptr && back->name.str() == in->name.str(), "peer name changed");
    } else if (auto* in = dynamic_cast<const CMsgNotValidUser*>(&received)) {
        CMsgNotValidUser out;
        out.kind = in->kind;
        out.name = in->name;
        out.Build();
        CheckBuilt(out);
        auto back = ParseAs<CMsgNotValidUser>(out.kind, out.frame);
        Check(back != nullptr && back->name.str() == in->name.str(), "name changed");
    }
}

void CheckFields(const CMessage& m)
{
    CheckNoNul(m.text, "text");
    if (auto* p = dynamic_cast<const CMsgOkBeOnline*>(&m)) {
        CheckUser(g_OwnUserInfo);
        for (const CUserInfo& u : p->users)
            CheckUser(u);
    } else if (auto* p = dynamic_cast<const CMsgUserChangeState*>(&m)) {
        CheckUser(p->user);
    } else if (auto* p = dynamic_cast<const CMsgAcceptYou*>(&m)) {
        CheckUser(p->user);
    } else if (auto* p = dynamic_cast<const CMsgAddMe*>(&m)) {
        CheckUser(p->user);
    } else if (auto* p = dynamic_cast<const CMsgSendMessage*>(&m)) {
        CheckNoNul(p->sender, "sender");
        CheckNoNul(p->messageText, "message text");
        Check(p->language == 0 || p->language == 1, "received language is neither 0 nor 1");
    } else if (auto* p = dynamic_cast<const CMsgGetFriendIp*>(&m)) {
        CheckNoNul(p->name, "address name");
        CheckNoNul(p->address, "address");
    } else if (auto* p = dynamic_cast<const CMsgConnectVoice*>(&m)) {
        CheckNoNul(p->name, "connect name");
        CheckNoNul(p->address, "connect address");
    } else if (auto* p = dynamic_cast<const CMsgSendFileRequest*>(&m)) {
        CheckNoNul(p->fileRequest.peer, "file peer");
        CheckNoNul(p->fileRequest.fileName, "file name");
        CheckNoNul(p->fileRequest.spare, "file spare");
    } else if (auto* p = dynamic_cast<const CMsgGetChatroomsList*>(&m)) {
        for (const CChatRoomInfo& room : p->rooms)
            CheckNoNul(room.name, "room name");
    } else if (auto* p = dynamic_cast<const CMsgChatroomEnterNow*>(&m)) {
        CheckNoNul(p->voiceHost, "voice host");
        CheckNoNul(p->title, "room title");
        for (const CChatRoomUser& u : p->users)
            CheckRoomUser(u);
    } else if (auto* p = dynamic_cast<const CMsgChatroomUserChangeState*>(&m)) {
        CheckRoomUser(p->user);
    } else if (auto* p = dynamic_cast<const CMsgOfflineMessages*>(&m)) {
        // Every record takes at least one character of the text.
        Check(p->messages.size() <= size_t(m.text.GetLength()), "more records than characters");
        for (const COfflineMessage& o : p->messages) {
            CheckNoNul(o.sender, "offline sender");
            CheckNoNul(o.messageText, "offline text");
        }
    } else if (auto* p = dynamic_cast<const CMsgOldVersion*>(&m)) {
        CheckNoNul(p->versionText, "version text");
    }
}

// The base class's narrowing of a whole payload, position by position: one byte per unit up to
// the first zero unit, never a NUL, and a delimiter exactly where the unit was that delimiter.
void CheckNarrowing(const std::vector<BYTE>& frame, int32_t L)
{
    std::vector<BYTE> copy = frame;
    int fill = int(copy.size());
    CMessage plain;
    if (!plain.Parse(copy.data(), fill))
        return;  // odd payload
    const std::string& text = plain.text.str();
    static const char kDelimiters[] = ";=,|: ";
    size_t units = 0;
    for (int at = 6; at + 1 < 4 + L; at += 2, ++units) {
        const char16_t unit = ReadUInt16LE(frame.data() + at);
        if (unit == 0)
            break;
        Check(units < text.size(), "narrowed text shorter than the payload");
        const char byte = text[units];
        Check(byte != 0, "narrowing made a NUL");
        for (const char* d = kDelimiters; *d; ++d) {
            if ((byte == *d) != (unit == char16_t(*d))) {
                std::fprintf(stderr, "fuzz_server_messages: unit 0x%04X narrowed to 0x%02X\n",
                             unsigned(unit), unsigned(static_cast<unsigned char>(byte)));
                std::abort();
            }
        }
    }
    Check(units == text.size(), "narrowed text longer than the payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> buffer(data, data + size);
    int fill = int(size);
    while (fill >= MESSAGE_HEADER_SIZE) {
        // What Parse gets: exactly the buffered bytes, on the heap, so a read past them is seen.
        const std::vector<BYTE> before(buffer.begin(), buffer.begin() + fill);
        const int32_t L = ReadInt32LE(before.data());
        const uint16_t kind = ReadUInt16LE(before.data() + 4);
        const bool whole = L >= 2 && L <= fill - 4;

        // The devserver cuts the same bytes with its own code.
        std::string serverBuffer(before.begin(), before.end());
        const devserver::CutResult cut = devserver::CutFrame(serverBuffer);
        if (cut.status == devserver::CutStatus::kFrame) {
            Check(whole, "the devserver cut a frame that the client does not take");
            Check(cut.frame.kind == kind, "the devserver read another kind");
            Check(cut.frame.payload.size() == size_t(L) - 2, "the devserver cut another length");
            Check(std::equal(cut.frame.payload.begin(), cut.frame.payload.end(),
                             before.begin() + MESSAGE_HEADER_SIZE,
                             [](char a, BYTE b) { return BYTE(a) == b; }),
                  "the devserver cut other payload bytes");
        } else if (cut.status == devserver::CutStatus::kNeedMore) {
            Check(!whole, "the client took a frame that the devserver is still waiting for");
        }

        MsgHolderStruct holder;
        if (!holder.CreateByKind(kind)) {
            Check(holder.message == nullptr && holder.classId == MESSAGE_CLASS_NONE,
                  "a kind without a class left something in the holder");
            if (!whole)
                break;
            // No class carries it: the frame is dropped whole.
            const int consumed = L + 4;
            std::memmove(buffer.data(), buffer.data() + consumed, size_t(fill - consumed));
            fill -= consumed;
            continue;
        }
        Check(holder.message->kind == kind, "the made message has another kind");

        std::vector<BYTE> exact = before;
        int exactFill = fill;
        const bool ok = holder.message->Parse(exact.data(), exactFill);
        if (!ok) {
            Check(holder.message->parseError != nullptr, "a refusal without a reason");
            Check(holder.message->text.IsEmpty(), "a refused message kept text");
        }
        if (!whole) {
            Check(!ok, "a frame that is not whole was accepted");
            Check(exactFill == fill && exact == before, "an untrusted header changed the buffer");
            break;
        }
        const int consumed = L + 4;
        Check(exactFill == fill - consumed, "the frame did not leave the buffer exactly");
        Check(std::equal(exact.begin(), exact.begin() + exactFill, before.begin() + consumed),
              "the bytes after the frame did not move down unchanged");

        const std::vector<BYTE> frame(before.begin(), before.begin() + consumed);
        CheckNarrowing(frame, L);
        if (ok) {
            Check(holder.message->length == L, "the message's length is not the frame's L");
            Check(holder.message->frame.size() == size_t(L), "payload copy is not L bytes");
            CheckFields(*holder.message);
            CheckRoundTrip(*holder.message);
        }

        std::copy(exact.begin(), exact.begin() + exactFill, buffer.begin());
        fill = exactFill;
    }
    return 0;
}
