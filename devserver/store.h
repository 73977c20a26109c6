// What the server learns while it runs and must not forget when it stops or is killed: offline
// messages, friendships made or ended through the client, and open friend requests. One SQLite
// database (beside the data file for velor-devserver; in memory when no path is given), each
// change in a transaction of its own, so that a change is either on disk whole or not at all.
//
// Names are stored as NameKey (the key the server looks them up by) beside the spelling to show.
#pragma once

#include "devserver/wire.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace devserver {

// A kept message and the row that holds it (deleted once the message was delivered).
struct KeptMessage {
    int64_t id = 0;
    OfflineRecord record;
};

// The latest change of one friendship, in the order the changes were made.
struct FriendshipChange {
    std::u16string a, b;
    bool friends = false;  // made (true) or ended (false)
};

struct FriendRequest {
    std::u16string target;  // who was asked
    std::u16string asker;
};

// The answer to keeping a message for someone who is away.
enum class KeepResult { Kept, Full, Failed };

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens (or creates) the database; an empty path keeps it in memory. False with the reason.
    bool Open(const std::string& path, std::string& error);
    void Close();
    // The last error of a call that returned false.
    const std::string& Error() const { return error_; }

    // Keeps `record` for `recipient` unless that would pass `maxCount` messages or `maxUnits`
    // UTF-16 units of formatted records: the check and the insert are one transaction.
    KeepResult KeepOffline(std::u16string_view recipient, const OfflineRecord& record, size_t maxCount,
                           size_t maxUnits);
    // The messages kept for `recipient`, oldest first.
    std::vector<KeptMessage> Offline(std::u16string_view recipient);
    size_t OfflineCount(std::u16string_view recipient);
    bool DeleteOffline(const std::vector<int64_t>& ids);

    bool SaveFriendship(std::u16string_view a, std::u16string_view b, bool friends);
    std::vector<FriendshipChange> Friendships();

    bool AddRequest(std::u16string_view target, std::u16string_view asker);
    bool RemoveRequest(std::u16string_view target, std::u16string_view asker);
    // Every open request, in the order they were made.
    std::vector<FriendRequest> Requests();

private:
    class Statement;
    bool Exec(const char* sql);
    bool Fail(const std::string& what);

    sqlite3* db_ = nullptr;
    std::string error_;
};

}  // namespace devserver
