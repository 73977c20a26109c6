/*
 * Keeps each room's members and its speak, write and webcam flags in rooms_, keyed by room id,
 * beside the room data the directory holds. Entering first leaves the current room, then adds the
 * member, answers it with the room's title, voice port and member list, and tells the other
 * members. Leaving removes the member and tells those who remain. A room's state is erased with
 * its last member, so its flags start afresh on the next entering. Only a moderator may change the
 * flags, or write while writing is off.
 */
#include "devserver/server_session.h"

#include <algorithm>

namespace devserver {

// ---------------------------------------------------------------------------------------------
// Rooms

RoomMember Server::MemberOf(const Room& room, std::u16string_view user) const
{
    RoomMember m;
    const Account* account = directory_.FindAccount(user);
    m.name = std::u16string(user);
    // A user with no account still gets a record, with its own name as the detail.
    m.detail = account != nullptr ? account->display : m.name;
    m.subcode = kMemberPresent;
    // Moderators carry role 2, every other member 0.
    m.role = directory_.IsModerator(room, user) ? 2 : 0;
    return m;
}

void Server::HandleRoomEnter(Session& s, const std::u16string& text)
{
    std::u16string rest = text;
    // The text is read as ';'-separated tokens, room id first, then the camera flag; NextToken
    // consumes `rest`, so the order of these reads matters.
    const int32_t id = ReadNumber(NextToken(rest, u";"));
    // A new entering ends the share of the old one; the camera flag is this entering's.
    CloseShareOf(s.user, "entered a room again");
    s.camera = ReadNumber(NextToken(rest, u";")) != 0;
    // The counter only grows, so a later entering always carries a larger order.
    s.cameraOrder = nextCameraOrder_++;
    const Room* room = directory_.FindRoom(id);
    if (room == nullptr) {
        Log(Describe(s) + ": no room " + std::to_string(id));
        // An unknown id gets error 25 and the session keeps its current room, though its share is
        // already closed and its camera flag already set.
        Queue(s, MSG_SERVER_ERROR_25, {});
        return;
    }
    // Re-entering the same room removes the member first; if it was alone there, the room's state
    // is erased and rebuilt below with fresh flags.
    LeaveRoom(s);
    RoomState& state = rooms_[id];
    const bool moderator = directory_.IsModerator(*room, s.user);
    // Taken before the newcomer is added, so it tells only whether a moderator was already there.
    const bool moderatorBefore = std::any_of(state.members.begin(), state.members.end(),
                                             [&](const std::u16string& m) { return directory_.IsModerator(*room, m); });
    state.members.push_back(s.user);
    s.room = id;

    RoomEnterAnswer answer;
    answer.roomId = id;
    answer.voiceHost = room->voiceHost;
    answer.roomNumber1 = id;
    // The count includes the newcomer: two members already present give 3.
    answer.roomNumber2 = static_cast<int32_t>(state.members.size());
    // The port the endpoint bound (a free one for port 0); 0 when it does not listen.
    const auto voicePort = voicePorts_.find(id);
    answer.voicePort = voicePort != voicePorts_.end() ? voicePort->second : 0;
    answer.title = room->name;
    for (const auto& m : state.members) {
        answer.members.push_back(MemberOf(*room, m));
    }
    QueueText(s, MSG_CHATROOM_ENTER_NOW, FormatRoomEnter(answer));

    const RoomMember entered = MemberOf(*room, s.user);
    // A copy, so the loop does not rely on state.members staying unchanged while messages are
    // queued.
    const auto members = state.members;
    for (const auto& m : members) {
        // The newcomer and offline members are skipped.
        Session* ms = SameName(m, s.user) ? nullptr : Online(m);
        if (ms == nullptr) {
            continue;
        }
        QueueText(*ms, MSG_CHATROOM_USER_CHANGE_STATE, FormatRoomMemberChange(entered));
        // The first moderator to come in holds the others' voice until it allows speaking.
        if (moderator && !moderatorBefore && !state.speakAllowed && !directory_.IsModerator(*room, m)) {
            Queue(*ms, MSG_CHATROOM_SPEAK_BLOCKED, {});
        }
    }
    if (!moderator) {
        // The client starts blocked when a moderator is in the list, allowed to write and not
        // allowed to share its webcam; tell it where the room stands otherwise.
        if (moderatorBefore && state.speakAllowed) {
            Queue(s, MSG_CHATROOM_SPEAK_ALLOWED, {});
        }
        if (!state.writeAllowed) {
            Queue(s, MSG_CHATROOM_WRITE_FLAG_OFF, {});
        }
        if (state.webcamAllowed) {
            Queue(s, MSG_CHATROOM_WEBCAM_FLAG_ON, {});
        }
    }
    Log(Describe(s) + ": entered room " + std::to_string(id));
}

void Server::LeaveRoom(Session& s)
{
    // Share and voice are closed even when the session is in no room.
    CloseShareOf(s.user, "left the room");
    CloseVoiceOf(s.user, "left the room");
    if (s.room == 0) {
        return;
    }
    const int32_t id = s.room;
    // Cleared before the lookups, so the session is outside any room even if the room or its state
    // is missing.
    s.room = 0;
    const Room* room = directory_.FindRoom(id);
    const auto it = rooms_.find(id);
    if (room == nullptr || it == rooms_.end()) {
        return;
    }
    RoomState& state = it->second;
    state.members.erase(std::remove_if(state.members.begin(), state.members.end(),
                                       [&](const std::u16string& m) { return SameName(m, s.user); }),
                        state.members.end());
    RoomMember left = MemberOf(*room, s.user);
    left.subcode = kMemberLeft;
    // Checked after the leaver's removal, so it counts only those who stay.
    const bool noModeratorLeft = std::none_of(state.members.begin(), state.members.end(),
                                            [&](const std::u16string& m) { return directory_.IsModerator(*room, m); });
    const bool wasModerator = directory_.IsModerator(*room, s.user);
    // Both are copied because erasing the room below leaves `state` dangling.
    const auto members = state.members;
    const bool speakAllowed = state.speakAllowed;
    if (state.members.empty()) {
        rooms_.erase(it);  // an empty room starts afresh
    }
    // The leaver is no longer in the list, so it gets no notice of its own leaving.
    for (const auto& m : members) {
        if (Session* ms = Online(m)) {
            QueueText(*ms, MSG_CHATROOM_USER_CHANGE_STATE, FormatRoomMemberChange(left));
            // With no moderator left nobody could give the voice back.
            if (wasModerator && noModeratorLeft && !speakAllowed) {
                Queue(*ms, MSG_CHATROOM_SPEAK_ALLOWED, {});
            }
        }
    }
    Log(Describe(s) + ": left room " + std::to_string(id));
}

void Server::HandleRoomMessage(Session& s, const std::u16string& text)
{
    const auto it = rooms_.find(s.room);
    const Room* room = directory_.FindRoom(s.room);
    // Room 0 means the session is in no room.
    if (s.room == 0 || it == rooms_.end() || room == nullptr) {
        Log(Describe(s) + ": room message outside a room dropped");
        return;
    }
    // Moderators write even when writing is off.
    if (!it->second.writeAllowed && !directory_.IsModerator(*room, s.user)) {
        Log(Describe(s) + ": room message while writing is off dropped");
        return;
    }
    const auto members = it->second.members;
    for (const auto& m : members) {
        if (SameName(m, s.user)) {
            continue;
        }
        if (Session* ms = Online(m)) {
            // Each other online member receives the sender's name, ';', then the text.
            QueueText(*ms, MSG_CHATROOM_MESSAGE, s.user + u";" + text);
        }
    }
}

void Server::HandleRoomPermission(Session& s, uint16_t kind)
{
    const auto it = rooms_.find(s.room);
    const Room* room = directory_.FindRoom(s.room);
    // Anyone in no room, or not a moderator of theirs, changes nothing.
    if (s.room == 0 || it == rooms_.end() || room == nullptr || !directory_.IsModerator(*room, s.user)) {
        Log(Describe(s) + ": permission kind " + std::to_string(kind) + " from a non-moderator ignored");
        return;
    }
    RoomState& state = it->second;
    uint16_t out = 0;
    switch (kind) {
    case MSG_CHATROOM_ALLOW_SPEAK: state.speakAllowed = true; out = MSG_CHATROOM_SPEAK_ALLOWED; break;
    case MSG_CHATROOM_DISALLOW_SPEAK: state.speakAllowed = false; out = MSG_CHATROOM_SPEAK_BLOCKED; break;
    case MSG_CHATROOM_ALLOW_WRITE: state.writeAllowed = true; out = MSG_CHATROOM_WRITE_FLAG_ON; break;
    case MSG_CHATROOM_DISALLOW_WRITE: state.writeAllowed = false; out = MSG_CHATROOM_WRITE_FLAG_OFF; break;
    case MSG_CHATROOM_ALLOW_WEBCAM: state.webcamAllowed = true; out = MSG_CHATROOM_WEBCAM_FLAG_ON; break;
    case MSG_CHATROOM_DISALLOW_WEBCAM: state.webcamAllowed = false; out = MSG_CHATROOM_WEBCAM_FLAG_OFF; break;
    // Other kinds change nothing and send nothing.
    default: return;
    }
    // Permissions are the room's: they go to every member who is not a moderator.
    const auto members = state.members;
    for (const auto& m : members) {
        if (directory_.IsModerator(*room, m)) {
            continue;
        }
        if (kind == MSG_CHATROOM_DISALLOW_WEBCAM) {
            // Every non-moderator's share is closed by name, whether or not that member is online.
            CloseShareOf(m, "webcam permission withdrawn");
        }
        if (Session* ms = Online(m)) {
            Queue(*ms, out, {});
        }
    }
}

}  // namespace devserver
