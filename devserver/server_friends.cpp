/*
 * Handles the friend and private-message frames of a signed-in session. A private message goes
 * straight to the recipient's session when they are online, and is otherwise passed to
 * KeepForLater. An add request is held in requests_ under the target's NameKey and also in the
 * store, so it survives a restart. An answer or a deletion changes the Directory first and then
 * records the change in the store. The other side is told only if it is online. A store failure is
 * logged, but the change in memory still stands.
 */
#include "devserver/server_session.h"

#include <algorithm>

namespace devserver {

namespace {

// Cap on the open requests waiting for one target. It keeps requests_ and the stored list for that
// target bounded.
constexpr size_t kMaxRequestsPerUser = 100;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Friends and private messages

void Server::HandlePrivateMessage(Session& s, const std::u16string& text)
{
    // Works on a copy, because NextToken takes the recipient off the front of body; what is left
    // in body is the message that gets forwarded or kept.
    std::u16string body = text;
    // With no ';' there is no recipient part at all, so the frame is dropped before any lookup.
    if (body.find(u';') == std::u16string::npos) {
        Log(Describe(s) + ": private message without recipient dropped");
        return;
    }
    const std::u16string recipient = NextToken(body, u";");
    const Account* account = directory_.FindAccount(recipient);
    if (account == nullptr) {
        Log(Describe(s) + ": private message to unknown user '" + ToUtf8(recipient) + "' dropped");
        return;
    }
    // For an online recipient the text is forwarded as the sender's name, ';', then the rest, and
    // nothing is stored.
    if (Session* target = Online(account->name)) {
        QueueText(*target, MSG_PRIVATE_MESSAGE, s.user + u";" + body);
        return;
    }
    // A typing notice only matters live, so one addressed to someone who is offline is neither
    // forwarded nor kept.
    if (IsTypingNotice(body)) {
        return;  // a typing notice means nothing later
    }
    KeepForLater(s, *account, body);
}

void Server::HandleAddMe(Session& s, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string name = NextToken(rest, u";");
    const Account* target = directory_.FindAccount(name);
    const Account* self = directory_.FindAccount(s.user);
    // A session whose own account is no longer found gets no answer at all, not even the
    // invalid-friend notice.
    if (self == nullptr) {
        return;
    }
    if (target == nullptr) {
        QueueText(s, MSG_ADD_FRIEND_INVALID, name);
        return;
    }
    // FindAccount returns a pointer into the directory's map, so a name that differs only in ASCII
    // case still yields the same pointer and is caught here.
    if (target == self) {
        Log(Describe(s) + ": asked to befriend itself; ignored");
        return;
    }
    // Answering again with an acceptance lets a client whose list has drifted catch up. The state
    // sent is -1 when the target is offline.
    if (directory_.FindFriend(self->name, target->name) != nullptr) {
        // Already friends here: tell the client again so its list matches.
        const Session* ts = Online(target->name);
        QueueText(s, MSG_ACCEPT_YOU_9, FormatFriendNotice(target->name, target->display, ts ? ts->state : -1));
        return;
    }
    // operator[] creates an empty asker list for the target if there is none yet. The list is kept
    // even if the cap below turns the request away.
    auto& askers = requests_[NameKey(target->name)];
    // A repeated request from the same asker is neither counted nor stored twice, but the target
    // is notified again below.
    const bool known = std::any_of(askers.begin(), askers.end(),
                                   [&](const std::u16string& a) { return SameName(a, self->name); });
    if (!known) {
        if (askers.size() >= kMaxRequestsPerUser) {
            Log(Describe(s) + ": too many open requests for '" + ToUtf8(target->name) + "'; dropped");
            return;
        }
        // The request is kept in memory even if storing it fails, so it still works until the
        // server stops.
        if (!store_.AddRequest(target->name, self->name)) {
            Log(Describe(s) + ": request not stored (lost at a restart): " + store_.Error());
        }
        askers.push_back(self->name);
    }
    if (Session* ts = Online(target->name)) {
        QueueText(*ts, MSG_ADD_FRIEND_REQUEST, FormatFriendNotice(self->name, self->display, s.state));
    }
}

void Server::HandleFriendAnswer(Session& s, uint16_t kind, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string name = NextToken(rest, u";");
    const Account* asker = directory_.FindAccount(name);
    const Account* self = directory_.FindAccount(s.user);
    // The request must already be in requests_ under the answering user's NameKey. An answer the
    // server never asked for changes nothing.
    auto askers = requests_.find(NameKey(s.user));
    if (asker == nullptr || self == nullptr || askers == requests_.end()) {
        Log(Describe(s) + ": answer to no request from '" + ToUtf8(name) + "' ignored");
        return;
    }
    auto& list = askers->second;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const std::u16string& a) { return SameName(a, asker->name); });
    if (it == list.end()) {
        Log(Describe(s) + ": answer to no request from '" + ToUtf8(name) + "' ignored");
        return;
    }
    list.erase(it);
    // The empty list is removed so that requests_ only keeps targets that still have open
    // requests.
    if (list.empty()) {
        requests_.erase(askers);
    }
    // The request is removed from the store before the outcome of the answer is known, so a failed
    // befriending below still closes the request for good.
    if (!store_.RemoveRequest(self->name, asker->name)) {
        Log(Describe(s) + ": answered request not removed from the store: " + store_.Error());
    }
    Session* as = Online(asker->name);
    if (kind == MSG_ACCEPT_FRIEND) {
        // AddFriendship fails when a list is full or the two are already friends. In that case the
        // asker is never told, and the request is already gone.
        if (!directory_.AddFriendship(self->name, asker->name)) {
            Log(Describe(s) + ": cannot befriend '" + ToUtf8(asker->name) + "' (list full or already friends)");
            return;
        }
        if (!store_.SaveFriendship(self->name, asker->name, true)) {
            Log(Describe(s) + ": friendship not stored (lost at a restart): " + store_.Error());
        }
        if (as != nullptr) {
            QueueText(*as, MSG_ACCEPT_YOU_9, FormatFriendNotice(self->name, self->display, s.state));
        }
    } else if (as != nullptr) {
        QueueText(*as, MSG_ADD_FRIEND_REFUSED, self->name);
    }
}

void Server::HandleDeleteFriend(Session& s, const std::u16string& text)
{
    std::u16string rest = text;
    const std::u16string name = NextToken(rest, u";");
    const Account* other = directory_.FindAccount(name);
    // RemoveFriendship returns false when the two are not friends, so deleting a stranger or
    // deleting twice only writes a log line.
    if (other == nullptr || !directory_.RemoveFriendship(s.user, other->name)) {
        Log(Describe(s) + ": '" + ToUtf8(name) + "' is no friend; delete ignored");
        return;
    }
    // The ending is stored as a change so that LoadState removes the friendship again at the next
    // start, even if the data file still lists it.
    if (!store_.SaveFriendship(s.user, other->name, false)) {
        Log(Describe(s) + ": ended friendship not stored (back at a restart): " + store_.Error());
    }
    if (Session* os = Online(other->name)) {
        QueueText(*os, MSG_FRIEND_REMOVED, s.user);
    }
}

}  // namespace devserver
