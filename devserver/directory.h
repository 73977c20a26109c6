// Accounts, friends, groups and rooms of the development server, read from a small UTF-8
// data file (format in devserver/README.md). Friendships change while the server runs
// (add-friend answers, deletions); the server keeps those changes in its store (store.h) and
// applies them again at its next start.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// Limits that keep every answer the server builds inside one frame.
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxFriends = 500;
constexpr int32_t kMaxGroupIndex = 64;
constexpr size_t kMaxRooms = 500;

struct Account {
    std::u16string name;      // as written in the data file; the key folds ASCII case
    std::u16string password;  // compared exactly
    std::u16string display;   // info1: the name friends see
    int32_t groupId = -1;     // own group id: -1 ordinary, 1 privileged
};

struct GroupTitle {
    int32_t index = 0;  // 1..kMaxGroupIndex
    std::u16string title;
};

struct FriendEntry {
    std::u16string name;  // the friend's account name
    int32_t group = 0;    // 0: no group of its own; otherwise a group index of the owner
};

struct Room {
    int32_t id = 0;
    std::u16string name;
    std::u16string voiceHost;
    int32_t voicePort = 0;
    std::vector<std::u16string> moderators;  // account names
};

class Directory {
public:
    // Error texts name the line: "line 7: unknown account 'bob'".
    static bool Parse(std::string_view text, Directory& out, std::string& error);
    static bool LoadFile(const std::string& path, Directory& out, std::string& error);

    const Account* FindAccount(std::u16string_view name) const;
    const std::vector<GroupTitle>& Groups(std::u16string_view owner) const;
    // In the order of the data file; friends added at run time come last.
    const std::vector<FriendEntry>& Friends(std::u16string_view owner) const;
    const FriendEntry* FindFriend(std::u16string_view owner, std::u16string_view name) const;
    bool IsModerator(const Room& room, std::u16string_view name) const;

    // Both sides see each other in their group 0. False when either is unknown, they are
    // already friends, or a list is full.
    bool AddFriendship(std::u16string_view a, std::u16string_view b);
    bool RemoveFriendship(std::u16string_view a, std::u16string_view b);

    const std::vector<Room>& Rooms() const { return rooms_; }
    const Room* FindRoom(int32_t id) const;

private:
    std::map<std::u16string, Account> accounts_;  // by NameKey
    std::map<std::u16string, std::vector<GroupTitle>> groups_;
    std::map<std::u16string, std::vector<FriendEntry>> friends_;
    std::vector<Room> rooms_;
};

}  // namespace devserver
