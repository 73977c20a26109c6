// fuzz-deps: app network
//
// A sequence of room frames from the server into the chat room window's model, the way the
// window takes them: each frame is parsed by the class of its kind, then kind 30 refills the
// members and every other room kind is applied.
//
// Input: records of [kind selector byte][payload length, 16-bit LE][payload bytes], the payload
// being the frame's UTF-16LE text; the selector picks one of the room kinds.
//
// What must hold after every frame:
//   - no user name stands twice among the three groups;
//   - the current member, when set, is in the room;
//   - the tree has one row per member, each with an image of the member tree (1, 2, 3, 7, 8),
//     and image 7 on the current member's row only;
//   - a member found by name is the member of that name.
#include "app/rooms/RoomModel.h"
#include "network/Messages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kRoomKinds[] = {27, 28, 30, 32, 33, 52, 53, 54, 55};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_room_model: %s\n", what);
        std::abort();
    }
}

void CheckModel(const CRoomModel& model)
{
    std::set<std::string> names;
    for (int g = 0; g < ROOM_GROUP_COUNT; ++g)
        for (const CUserInfo& member : model.Group(g)) {
            Check(names.insert(member.name.str()).second, "a name stands twice in the room");
            const CUserInfo* found = model.FindRoomUser(member.name);
            Check(found && found->name == member.name, "a member is not found by its name");
        }
    const CString& current = model.m_strCurrentMember;
    Check(current.IsEmpty() || names.count(current.str()) == 1, "the current member is not in the room");
    const std::vector<RoomTreeRow> rows = model.TreeRows(false);
    Check(rows.size() == names.size() && int(rows.size()) == model.MemberCount(), "the tree misses members");
    for (const RoomTreeRow& row : rows) {
        Check(row.image == 1 || row.image == 2 || row.image == 3 || row.image == 7 || row.image == 8,
              "an image outside the member tree's");
        Check((row.image == ROOM_IMAGE_CURRENT) == (!current.IsEmpty() && row.name == current),
              "image 7 on a member that is not current");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CRoomModel model;
    const CString ownName = "roya";
    size_t at = 0;
    while (at + 3 <= size) {
        const uint16_t kind = kRoomKinds[data[at] % (sizeof kRoomKinds / sizeof kRoomKinds[0])];
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
        at += 3;
        // One whole frame: L (kind and text), the kind, the text.
        std::vector<BYTE> frame(6 + length);
        const uint32_t l = uint32_t(2 + length);
        for (int i = 0; i < 4; ++i)
            frame[size_t(i)] = BYTE(l >> (8 * i));
        frame[4] = BYTE(kind);
        frame[5] = BYTE(kind >> 8);
        std::copy(data + at, data + at + length, frame.begin() + 6);
        at += length;

        MsgHolderStruct holder;
        if (!holder.CreateByKind(kind))
            continue;
        int fill = int(frame.size());
        if (!holder.message->Parse(frame.data(), fill))
            continue;
        if (kind == 30) {
            if (auto* enter = dynamic_cast<CMsgChatroomEnterNow*>(holder.message.get()))
                model.SetRoomUsers(enter->users, ownName);
        } else {
            model.ApplyMessage(*holder.message);
        }
        CheckModel(model);
    }
    return 0;
}
