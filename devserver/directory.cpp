/*
 * Parses a line-based text into accounts, owner groups, mutual friendships and rooms, answers
 * lookups on them, and lets friendships be added or removed at run time. Parse fills a local
 * Directory and moves it into out only when every line passed. A failed parse therefore leaves out
 * as it was and sets error to the failing line. Accounts and groups are checked as they are read,
 * so a group must follow its owner's account. Friend and room lines wait until after the last
 * line, so they may name accounts declared further down. Maps are keyed through NameKey; list
 * entries are compared with SameName.
 */
#include "devserver/directory.h"

#include "devserver/wire.h"

#include <fstream>
#include <set>
#include <sstream>

namespace devserver {

namespace {

// Lookups for an owner with no entries return references to these, so callers get a valid empty
// list.
const std::vector<GroupTitle> kNoGroups;
const std::vector<FriendEntry> kNoFriends;

bool IsControl(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

// A user name travels inside ';', '|', '=', ',' and ':' separated fields and names a window.
bool ValidName(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (char16_t c : name) {
        if (IsControl(c) || c == u' ' || c == u';' || c == u'|' || c == u'=' || c == u',' ||
            c == u':' || c == u'/' || c == u'\\') {
            return false;
        }
    }
    return true;
}

// Display texts may hold blanks but none of the separators of the fields they sit in.
bool ValidText(std::u16string_view text, std::u16string_view forbidden)
{
    // forbidden differs by field: display names exclude ; | :, group titles ; |, room names ; = |,
    // and voice hosts ; | = , and blank.
    if (text.empty() || text.size() > kMaxNameLength) {
        return false;
    }
    for (char16_t c : text) {
        if (IsControl(c) || forbidden.find(c) != std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

// Splits off the next blank-separated field.
std::string_view NextField(std::string_view& rest)
{
    // Skips leading blanks and leaves rest starting at the blank after the field, so repeated
    // calls walk the fields. Past the last field it returns an empty view.
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) {
        ++i;
    }
    size_t j = i;
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') {
        ++j;
    }
    std::string_view field = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return field;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // Trailing carriage returns are removed too, so lines ending in CR LF parse like plain ones.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool ParseInt(std::string_view s, int64_t min, int64_t max, int32_t& out)
{
    // Eleven characters fit "-2147483648". With at most eleven digits, v stays far below the int64
    // limit, so the loop cannot overflow before the range check.
    if (s.empty() || s.size() > 11) {
        return false;
    }
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i == s.size()) {
        return false;
    }
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
        v = v * 10 + (s[i] - '0');
    }
    if (negative) {
        v = -v;
    }
    if (v < min || v > max) {
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

bool Directory::Parse(std::string_view text, Directory& out, std::string& error)
{
    Directory dir;
    struct PendingFriend {
        int line;
        std::u16string a, b;
        int32_t groupOfB, groupOfA;
    };
    std::vector<PendingFriend> pendingFriends;
    struct PendingRoom {
        int line;
        Room room;
    };
    std::vector<PendingRoom> pendingRooms;
    std::set<std::pair<std::u16string, std::u16string>> friendPairs;

    int lineNo = 0;
    size_t pos = 0;
    // Using <= lets a last line without a newline be read. A text ending in a newline yields one
    // extra empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        std::u16string check;
        // The whole raw line must be valid UTF-8, comment lines included, because this check comes
        // before the '#' test.
        if (!FromUtf8(raw, check)) {
            return fail("not valid UTF-8");
        }
        std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string_view rest = line;
        const std::string_view keyword = NextField(rest);
        auto field16 = [](std::string_view f) {
            std::u16string u;
            FromUtf8(f, u);  // the whole line was checked above
            return u;
        };

        if (keyword == "account") {
            Account account;
            account.name = field16(NextField(rest));
            account.password = field16(NextField(rest));
            const std::string_view kind = NextField(rest);
            // The display name is the rest of the line, blanks included; when missing it becomes
            // the account name.
            account.display = field16(Trim(rest));
            if (!ValidName(account.name)) {
                return fail("bad account name (1 to 64 characters, no blanks or ; | = , : / \\)");
            }
            if (account.password.empty() || account.password.size() > kMaxNameLength ||
                account.password.find(u';') != std::u16string::npos) {
                return fail("bad password for '" + ToUtf8(account.name) + "' (1 to 64 characters, no ;)");
            }
            if (kind == "ordinary") {
                // The kind is stored only as groupId: -1 for ordinary, 1 for privileged.
                account.groupId = -1;
            } else if (kind == "privileged") {
                account.groupId = 1;
            } else {
                return fail("account kind must be 'ordinary' or 'privileged'");
            }
            if (account.display.empty()) {
                account.display = account.name;
            }
            if (!ValidText(account.display, u";|:")) {
                return fail("bad display name (at most 64 characters, no ; | :)");
            }
            // Accounts are keyed by NameKey of the name, which is also how duplicates are found;
            // the Account keeps the name as written.
            const std::u16string key = NameKey(account.name);
            if (dir.accounts_.count(key) != 0) {
                return fail("account '" + ToUtf8(account.name) + "' given twice");
            }
            dir.accounts_.emplace(key, std::move(account));
        } else if (keyword == "group") {
            const std::u16string owner = field16(NextField(rest));
            GroupTitle group;
            if (!ParseInt(NextField(rest), 1, kMaxGroupIndex, group.index)) {
                return fail("group index must be 1 to " + std::to_string(kMaxGroupIndex));
            }
            group.title = field16(Trim(rest));
            if (!ValidText(group.title, u";|")) {
                return fail("bad group title (1 to 64 characters, no ; |)");
            }
            // Checked against the accounts read so far, so a group line placed before its owner's
            // account fails.
            const Account* account = dir.FindAccount(owner);
            if (account == nullptr) {
                return fail("unknown account '" + ToUtf8(owner) + "' (accounts come first)");
            }
            auto& groups = dir.groups_[NameKey(owner)];
            for (const auto& g : groups) {
                if (g.index == group.index) {
                    return fail("group " + std::to_string(group.index) + " of '" + ToUtf8(owner) +
                                "' given twice");
                }
            }
            groups.push_back(std::move(group));
        } else if (keyword == "friend") {
            // The first index files b in a's list and the second files a in b's. An omitted index
            // stays 0, which needs no group entry.
            PendingFriend f{lineNo, field16(NextField(rest)), field16(NextField(rest)), 0, 0};
            const std::string_view g1 = NextField(rest);
            const std::string_view g2 = NextField(rest);
            if ((!g1.empty() && !ParseInt(g1, 0, kMaxGroupIndex, f.groupOfB)) ||
                (!g2.empty() && !ParseInt(g2, 0, kMaxGroupIndex, f.groupOfA)) || !Trim(rest).empty()) {
                return fail("friend takes two names and up to two group indexes 0 to " +
                            std::to_string(kMaxGroupIndex));
            }
            pendingFriends.push_back(std::move(f));
        } else if (keyword == "room") {
            PendingRoom r{lineNo, {}};
            if (!ParseInt(NextField(rest), 1, INT32_MAX, r.room.id)) {
                return fail("room id must be a positive number");
            }
            const std::string_view endpoint = NextField(rest);
            // Splitting at the last colon lets a host contain colons: "::1:4000" gives host "::1"
            // and port 4000. A colon at position 0 means an empty host and fails.
            const size_t colon = endpoint.rfind(':');
            if (colon == std::string_view::npos || colon == 0 ||
                !ParseInt(endpoint.substr(colon + 1), 0, 65535, r.room.voicePort)) {
                return fail("voice endpoint must be host:port");
            }
            r.room.voiceHost = field16(endpoint.substr(0, colon));
            if (!ValidText(r.room.voiceHost, u";|=, ")) {
                return fail("bad voice host");
            }
            std::string_view mods = NextField(rest);
            if (mods.empty()) {
                return fail("room needs a moderator list ('-' for none) and a name");
            }
            // "-" means no moderators. Otherwise the names are split at commas, empty items
            // included, and checked against accounts after the last line.
            if (mods != "-") {
                while (!mods.empty()) {
                    const size_t comma = mods.find(',');
                    r.room.moderators.push_back(field16(mods.substr(0, comma)));
                    mods = comma == std::string_view::npos ? std::string_view{} : mods.substr(comma + 1);
                }
            }
            r.room.name = field16(Trim(rest));
            if (!ValidText(r.room.name, u";=|")) {
                return fail("bad room name (1 to 64 characters, no ; = |)");
            }
            pendingRooms.push_back(std::move(r));
        } else {
            return fail("unknown entry '" + std::string(keyword) +
                        "' (expected account, group, friend or room)");
        }
    }

    // Friendships are checked in file order once all accounts and groups exist; each failure
    // reports its own stored line.
    for (const auto& f : pendingFriends) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(f.line) + ": " + what;
            return false;
        };
        const Account* a = dir.FindAccount(f.a);
        const Account* b = dir.FindAccount(f.b);
        if (a == nullptr || b == nullptr) {
            return fail("unknown account '" + ToUtf8(a == nullptr ? f.a : f.b) + "'");
        }
        if (a == b) {
            return fail("an account cannot be its own friend");
        }
        const auto ka = NameKey(a->name);
        const auto kb = NameKey(b->name);
        // The pair is stored with the smaller key first, so "friend x y" and "friend y x" count as
        // the same friendship.
        if (!friendPairs.insert({std::min(ka, kb), std::max(ka, kb)}).second) {
            return fail("friendship of '" + ToUtf8(a->name) + "' and '" + ToUtf8(b->name) + "' given twice");
        }
        // Index 0 is always allowed; any other index must be a group the owner declared.
        auto hasGroup = [&](const std::u16string& owner, int32_t index) {
            if (index == 0) {
                return true;
            }
            for (const auto& g : dir.Groups(owner)) {
                if (g.index == index) {
                    return true;
                }
            }
            return false;
        };
        if (!hasGroup(a->name, f.groupOfB) || !hasGroup(b->name, f.groupOfA)) {
            return fail("group not declared with a 'group' entry");
        }
        auto& la = dir.friends_[ka];
        auto& lb = dir.friends_[kb];
        // Both limits are checked before either list grows, so a friendship is recorded on both
        // sides or on neither.
        if (la.size() >= kMaxFriends || lb.size() >= kMaxFriends) {
            return fail("more than " + std::to_string(kMaxFriends) + " friends");
        }
        // Entries hold each account's name as declared, not as the friend line spelled it.
        la.push_back({b->name, f.groupOfB});
        lb.push_back({a->name, f.groupOfA});
    }

    std::set<int32_t> roomIds;
    for (auto& r : pendingRooms) {
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(r.line) + ": " + what;
            return false;
        };
        if (!roomIds.insert(r.room.id).second) {
            return fail("room " + std::to_string(r.room.id) + " given twice");
        }
        for (auto& m : r.room.moderators) {
            const Account* account = dir.FindAccount(m);
            if (account == nullptr) {
                return fail("unknown moderator '" + ToUtf8(m) + "'");
            }
            // Rewrites the moderator to the account's declared spelling.
            m = account->name;
        }
        if (dir.rooms_.size() >= kMaxRooms) {
            return fail("more than " + std::to_string(kMaxRooms) + " rooms");
        }
        dir.rooms_.push_back(std::move(r.room));
    }

    // Only here does out change.
    out = std::move(dir);
    return true;
}

bool Directory::LoadFile(const std::string& path, Directory& out, std::string& error)
{
    // Read in binary so the bytes reach Parse unchanged; Trim removes the CR of CR LF lines.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (!Parse(buffer.str(), out, error)) {
        // Prefixes the path to Parse's "line N: ..." message.
        error = path + ": " + error;
        return false;
    }
    return true;
}

const Account* Directory::FindAccount(std::u16string_view name) const
{
    const auto it = accounts_.find(NameKey(name));
    return it == accounts_.end() ? nullptr : &it->second;
}

const std::vector<GroupTitle>& Directory::Groups(std::u16string_view owner) const
{
    const auto it = groups_.find(NameKey(owner));
    return it == groups_.end() ? kNoGroups : it->second;
}

const std::vector<FriendEntry>& Directory::Friends(std::u16string_view owner) const
{
    const auto it = friends_.find(NameKey(owner));
    return it == friends_.end() ? kNoFriends : it->second;
}

const FriendEntry* Directory::FindFriend(std::u16string_view owner, std::u16string_view name) const
{
    // Linear scan of the owner's list using SameName. The pointer returned points into a vector
    // that a later AddFriendship for the same owner may reallocate.
    for (const auto& f : Friends(owner)) {
        if (SameName(f.name, name)) {
            return &f;
        }
    }
    return nullptr;
}

bool Directory::IsModerator(const Room& room, std::u16string_view name) const
{
    for (const auto& m : room.moderators) {
        if (SameName(m, name)) {
            return true;
        }
    }
    return false;
}

bool Directory::AddFriendship(std::u16string_view a, std::u16string_view b)
{
    const Account* accountA = FindAccount(a);
    const Account* accountB = FindAccount(b);
    // Fails for unknown names, a self-friendship, an existing friendship or a full list; the new
    // entries are filed under group 0.
    if (accountA == nullptr || accountB == nullptr || accountA == accountB ||
        FindFriend(a, b) != nullptr) {
        return false;
    }
    // operator[] creates empty lists for owners who had no friends yet.
    auto& la = friends_[NameKey(a)];
    auto& lb = friends_[NameKey(b)];
    if (la.size() >= kMaxFriends || lb.size() >= kMaxFriends) {
        return false;
    }
    la.push_back({accountB->name, 0});
    lb.push_back({accountA->name, 0});
    return true;
}

bool Directory::RemoveFriendship(std::u16string_view a, std::u16string_view b)
{
    bool removed = false;
    // Each side is removed on its own; the result is true if either list held the entry.
    auto drop = [&](std::u16string_view owner, std::u16string_view name) {
        const auto it = friends_.find(NameKey(owner));
        if (it == friends_.end()) {
            return;
        }
        auto& list = it->second;
        for (auto f = list.begin(); f != list.end(); ++f) {
            if (SameName(f->name, name)) {
                list.erase(f);
                removed = true;
                return;
            }
        }
    };
    drop(a, b);
    drop(b, a);
    return removed;
}

const Room* Directory::FindRoom(int32_t id) const
{
    // Linear search in file order; Parse makes room ids unique.
    for (const auto& r : rooms_) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace devserver
