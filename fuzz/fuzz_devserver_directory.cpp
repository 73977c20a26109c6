// fuzz-deps: devserver_lib
//
// The devserver's data file. A file is either refused with the line of its fault, leaving the
// directory it was to replace as it was, or it gives a directory whose every name and text can
// go into the protocol's fields, whose friendships are mutual, and whose answers fit one frame.
#include "devserver/directory.h"
#include "devserver/wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace devserver;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_devserver_directory: %s\n", what);
        std::abort();
    }
}

// No control character and none of the separators of the fields the text travels in.
bool Clean(std::u16string_view text, std::u16string_view separators)
{
    if (text.empty() || text.size() > kMaxNameLength)
        return false;
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7F || separators.find(c) != std::u16string_view::npos)
            return false;
    }
    return true;
}

// The second blank-separated word of every line: the names that accounts may have.
std::vector<std::u16string> CandidateNames(std::string_view text)
{
    std::vector<std::u16string> names;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        for (int word = 0; word < 3; ++word) {
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            const size_t stop = std::min(line.find_first_of(" \t\r"), line.size());
            std::u16string name;
            if (word > 0 && FromUtf8(line.substr(0, stop), name))
                names.push_back(name);
            line.remove_prefix(stop);
        }
    }
    return names;
}

void CheckDirectory(const Directory& dir, std::string_view text)
{
    const std::u16string nameSeparators = u" ;|=,:/\\";
    size_t accounts = 0;
    for (const std::u16string& candidate : CandidateNames(text)) {
        const Account* account = dir.FindAccount(candidate);
        if (!account)
            continue;
        ++accounts;
        Check(SameName(account->name, candidate), "FindAccount found another name");
        Check(Clean(account->name, nameSeparators), "an account name holds a separator");
        Check(!account->password.empty() && account->password.size() <= kMaxNameLength &&
                  account->password.find(u';') == std::u16string::npos,
              "a password breaks the hello");
        Check(Clean(account->display, u";|:"), "a display name holds a separator");
        Check(account->groupId == -1 || account->groupId == 1, "own group id is neither -1 nor 1");

        const std::vector<GroupTitle>& groups = dir.Groups(account->name);
        for (const GroupTitle& g : groups) {
            Check(g.index >= 1 && g.index <= kMaxGroupIndex, "a group index out of range");
            Check(Clean(g.title, u";|"), "a group title holds a separator");
        }
        const std::vector<FriendEntry>& friends = dir.Friends(account->name);
        Check(friends.size() <= kMaxFriends, "more friends than the limit");
        std::vector<UserRecord> records;
        for (const FriendEntry& f : friends) {
            const Account* other = dir.FindAccount(f.name);
            Check(other != nullptr, "a friend without an account");
            Check(other != account, "an account is its own friend");
            Check(dir.FindFriend(f.name, account->name) != nullptr, "a friendship one way only");
            bool declared = f.group == 0;
            for (const GroupTitle& g : groups)
                declared = declared || g.index == f.group;
            Check(declared, "a friend in a group that was never declared");
            records.push_back({other->name, f.group, 1, other->display, u"", INT32_MIN, u""});
        }
        // The login answer (own record, groups, every friend) must fit one frame.
        for (const GroupTitle& g : groups)
            records.push_back({g.title, g.index, 0, u"", u"", -1, u""});
        const UserRecord own{account->name, account->groupId, 0, account->display, u"", 0, u""};
        const size_t bytes = 2 * FormatLoginAnswer(own, records).size();
        Check(bytes + 2 <= size_t(kMaxFrameLength), "the login answer does not fit one frame");
    }

    Check(dir.Rooms().size() <= kMaxRooms, "more rooms than the limit");
    std::vector<RoomListEntry> list;
    for (const Room& room : dir.Rooms()) {
        Check(room.id > 0, "a room id that is not positive");
        Check(dir.FindRoom(room.id) == &room, "room ids are not unique");
        // 0 asks the server for a free port when it opens the room's voice endpoint.
        Check(room.voicePort >= 0 && room.voicePort <= 65535, "a voice port out of range");
        Check(Clean(room.voiceHost, u";|=, "), "a voice host holds a separator");
        Check(Clean(room.name, u";=|"), "a room name holds a separator");
        for (const std::u16string& m : room.moderators) {
            const Account* account = dir.FindAccount(m);
            Check(account != nullptr && account->name == m, "a moderator is not an account's name");
            Check(dir.IsModerator(room, m), "IsModerator does not know a moderator");
        }
        list.push_back({room.name, room.id});
    }
    Check(2 * FormatRoomList(list).size() + 2 <= size_t(kMaxFrameLength),
          "the room list does not fit one frame");
    (void)accounts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // What the file is to replace: a refused file must leave it as it was.
    Directory dir;
    std::string error;
    Check(Directory::Parse("account keep keep1 ordinary\nroom 7 h:1 - r\n", dir, error),
          "the fixed directory was refused");

    if (!Directory::Parse(text, dir, error)) {
        Check(error.rfind("line ", 0) == 0, "an error without its line");
        const long line = std::strtol(error.c_str() + 5, nullptr, 10);
        const long lines = 1 + long(std::count(text.begin(), text.end(), '\n'));
        Check(line >= 1 && line <= lines, "an error names a line the file does not have");
        Check(dir.FindAccount(u"keep") != nullptr && dir.FindRoom(7) != nullptr,
              "a refused file changed the directory");
        return 0;
    }
    CheckDirectory(dir, text);
    return 0;
}
