#include "devserver/server_session.h"

#include <algorithm>

namespace devserver {

// ---------------------------------------------------------------------------------------------
// Accounts: sign-in, sign-out and presence

void Server::HandleHello(Session& s, const Frame& frame)
{
    HelloRequest hello;
    const bool wellFormed = ParseHello(DecodeText(frame.payload), hello);

    for (auto it = helloScripts_.begin(); it != helloScripts_.end(); ++it) {
        if (!it->user.empty() && !(wellFormed && SameName(it->user, hello.user))) {
            continue;
        }
        const HelloScript script = std::move(*it);
        helloScripts_.erase(it);
        Log(Describe(s) + ": hello answered by script (" + std::to_string(script.bytes.size()) + " bytes)");
        if (s.out.size() + script.bytes.size() > options_.sendBufferCap) {
            Drop(s, "scripted answer exceeds the send buffer", true);
            return;
        }
        s.out += script.bytes;
        MarkOutput(s);
        if (script.login && wellFormed) {
            const Account* account = directory_.FindAccount(hello.user);
            if (account != nullptr && Online(account->name) == nullptr) {
                SignIn(s, *account, hello.status, false);
            }
        }
        if (script.close) {
            StartClosing(s);
        }
        return;
    }

    // Refusals: 0 a hello that cannot be read, 1 an unknown user, 2 a wrong password,
    // 56 a user who is already signed in on another connection.
    uint16_t refusal = MSG_OK_BE_ONLINE;
    std::string why;
    const Account* account = wellFormed ? directory_.FindAccount(hello.user) : nullptr;
    if (!wellFormed) {
        refusal = MSG_LOGIN_DENIED_0;
        why = "unreadable hello";
    } else if (account == nullptr) {
        refusal = MSG_LOGIN_DENIED_1;
        why = "unknown user '" + ToUtf8(hello.user) + "'";
    } else if (account->password != hello.password) {
        refusal = MSG_LOGIN_DENIED_2;
        why = "wrong password for '" + ToUtf8(account->name) + "'";
    } else if (Online(account->name) != nullptr) {
        refusal = MSG_LOGIN_DENIED_56;
        why = "'" + ToUtf8(account->name) + "' is already online";
    }
    if (refusal != MSG_OK_BE_ONLINE) {
        Log(Describe(s) + ": login refused with kind " + std::to_string(refusal) + ": " + why);
        Queue(s, refusal, {});
        StartClosing(s);
        return;
    }
    SignIn(s, *account, hello.status, true);
}

UserRecord Server::OwnRecord(const Account& account, int32_t state) const
{
    UserRecord r;
    r.name = account.name;
    r.groupId = account.groupId;
    r.userFlag = 0;
    r.info1 = account.display;
    r.state = state;
    return r;
}

UserRecord Server::RecordFor(const Account& /*viewer*/, const FriendEntry& entry) const
{
    UserRecord r;
    const Account* account = directory_.FindAccount(entry.name);
    r.name = entry.name;
    // A friend of a named group carries that group's index and a non-zero user flag; the
    // others carry -1 and go to the viewer's group 0.
    r.groupId = entry.group > 0 ? entry.group : -1;
    r.userFlag = entry.group > 0 ? 1 : 0;
    r.info1 = account != nullptr ? account->display : entry.name;
    const auto it = online_.find(NameKey(entry.name));
    r.state = -1;
    if (it != online_.end()) {
        const auto s = sessions_.find(it->second);
        if (s != sessions_.end() && !s->second->dead) {
            r.state = s->second->state;
        }
    }
    return r;
}

void Server::SignIn(Session& s, const Account& account, int32_t status, bool sendAnswer)
{
    s.user = account.name;
    s.state = std::max<int32_t>(status, 0);
    s.deadline = Clock::now() + options_.idleTimeout;
    Arm(s, s.deadline);
    online_[NameKey(account.name)] = s.id;
    Log(Describe(s) + ": signed in");

    if (sendAnswer) {
        std::vector<UserRecord> others;
        for (const auto& g : directory_.Groups(account.name)) {
            UserRecord header;
            header.name = g.title;
            header.groupId = g.index;
            header.userFlag = 0;
            header.info1 = g.title;
            header.state = 0;
            others.push_back(header);
        }
        // The client puts each friend at the front of its group: send them last to first so
        // that the tree shows them in the order of the data file.
        const auto& friends = directory_.Friends(account.name);
        for (auto it = friends.rbegin(); it != friends.rend(); ++it) {
            others.push_back(RecordFor(account, *it));
        }
        QueueText(s, MSG_OK_BE_ONLINE, FormatLoginAnswer(OwnRecord(account, s.state), others));

        DeliverOffline(s);

        const auto asked = requests_.find(NameKey(account.name));
        if (asked != requests_.end()) {
            for (const auto& asker : asked->second) {
                const Account* a = directory_.FindAccount(asker);
                if (a == nullptr) {
                    continue;
                }
                const Session* as = Online(a->name);
                QueueText(s, MSG_ADD_FRIEND_REQUEST,
                          FormatFriendNotice(a->name, a->display, as != nullptr ? as->state : -1));
            }
        }
    }
    if (!s.dead) {
        SendPresence(account, s.state, false, false);
    }
}

void Server::SignOut(Session& s, bool byServer)
{
    const Account* account = directory_.FindAccount(s.user);
    LeaveRoom(s);
    online_.erase(NameKey(s.user));
    s.deliveries.clear();  // what was not taken whole is kept for the next sign-in
    Log(Describe(s) + ": signed out");
    s.user.clear();
    if (account != nullptr) {
        SendPresence(*account, -1, true, byServer);
    }
}

// A change of `user` goes to every friend who is online, as a whole record seen from that
// friend's list. Going offline is also told with kind 4 (the client left) or 7 (the server
// cut it off: bad input, a full send buffer).
void Server::SendPresence(const Account& user, int32_t state, bool gone, bool byServer)
{
    const auto friends = directory_.Friends(user.name);  // a copy: drops below may not touch it
    for (const auto& f : friends) {
        Session* target = Online(f.name);
        if (target == nullptr) {
            continue;
        }
        const Account* viewer = directory_.FindAccount(target->user);
        const FriendEntry* entry = viewer != nullptr ? directory_.FindFriend(viewer->name, user.name) : nullptr;
        if (entry == nullptr) {
            continue;
        }
        UserRecord record = RecordFor(*viewer, *entry);
        record.state = state;
        QueueText(*target, MSG_USER_CHANGE_STATE, FormatUserRecord(record));
        if (gone) {
            QueueText(*target, byServer ? MSG_USER_OFFLINE_7 : MSG_USER_OFFLINE_4, user.name);
        }
    }
}

void Server::HandleStateChange(Session& s, const Frame& frame)
{
    int32_t state = 0;
    if (!ReadInt32Payload(frame.payload, state)) {
        Drop(s, "bad frame: kind 150 needs exactly 4 payload bytes, got " +
                    std::to_string(frame.payload.size()), true);
        return;
    }
    if (state < 0) {
        Log(Describe(s) + ": negative state " + std::to_string(state) + " ignored");
        return;
    }
    s.state = state;
    if (const Account* account = directory_.FindAccount(s.user)) {
        SendPresence(*account, state, false, false);
    }
}

}  // namespace devserver
