/*
 * Forwards peer-to-peer negotiation frames between signed-in sessions. The sender names the peer
 * at the front of its text, and the peer gets the same kind with the sender's name in its place.
 * Frames for someone who is not online are only logged.
 */
#include "devserver/server_session.h"

namespace devserver {

// ---------------------------------------------------------------------------------------------
// Link negotiation: the client names the peer; the peer gets the same kind naming the sender.

bool IsNameRelay(uint16_t kind)
{
    // The kinds that go through RelayName; every other kind returns false.
    switch (kind) {
    case MSG_VOICE_REQUEST:
    case MSG_FILE_ACCEPT:
    case MSG_FILE_REFUSE:
    case MSG_FILE_BUSY:
    case MSG_BLACKBOARD_REQUEST:
    case MSG_BLACKBOARD_ACCEPT:
    case MSG_BLACKBOARD_REFUSE:
    case MSG_BLACKBOARD_BUSY:
    case MSG_WEBCAM_REQUEST:
    case MSG_VOICE_ABORT:
    case MSG_TRANSFER_ABORT:
    case MSG_VOICE_ACCEPT:
    case MSG_VOICE_REFUSE:
    case MSG_VOICE_BUSY:
    case MSG_WEBCAM_ACCEPT:
    case MSG_WEBCAM_REFUSE:
    case MSG_WEBCAM_BUSY:
        return true;
    default:
        return false;
    }
}

void Server::RelayName(Session& s, uint16_t kind, const std::u16string& text)
{
    // A copy, because NextToken needs a string it can change; the peer is the text before the
    // first ';'.
    std::u16string rest = text;
    const std::u16string peer = NextToken(rest, u";");
    Session* target = Online(peer);
    if (target == nullptr) {
        Log(Describe(s) + ": kind " + std::to_string(kind) + " for '" + ToUtf8(peer) +
            "', who is not online, dropped");
        return;
    }
    // The peer's name and anything after it are not passed on. The target receives only the
    // sender's name.
    QueueText(*target, kind, s.user);
}

void Server::RelayWords(Session& s, const Frame& frame)
{
    int32_t word0 = 0;
    int32_t word1 = 0;
    std::u16string rest;
    // A payload too short for the two words is taken as a bad frame and closes the sender's
    // connection.
    if (!SplitWords(frame.payload, word0, word1, rest)) {
        Drop(s, "bad frame: kind " + std::to_string(frame.kind) + " shorter than its two words", true);
        return;
    }
    const std::u16string peer = NextToken(rest, u";");
    Session* target = Online(peer);
    if (target == nullptr) {
        Log(Describe(s) + ": kind " + std::to_string(frame.kind) + " for '" + ToUtf8(peer) +
            "', who is not online, dropped");
        return;
    }
    // The words pass unchanged, and only the name in front is swapped. For example, "bob;x" from
    // alice reaches bob as "alice;x".
    Queue(*target, frame.kind, WordsPayload(word0, word1, s.user + u";" + rest));
}

}  // namespace devserver
