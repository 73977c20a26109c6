/*
 * Sign-in messages: the hello and the state request are built here, and the server's answers are
 * parsed after CMessage::Parse fills `text`.
 */
#include "network/MsgLogin.h"

#include "network/MessageFields.h"

void CMsgHeloServer::Build()
{
    // The version is 4.980116; the status is always sent as 0 (available).
    text.Format("   %s;%s;%d.%d;%d;", userName.GetString(), password.GetString(), 4, 980116, 0);
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgOkBeOnline::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    // Cleared first so a second parse does not append to the old list.
    users.clear();
    CString rest = text;
    ExtractUserRecord(rest, g_OwnUserInfo);
    // Example: groupId 3 gives 1, and groupId -1 gives 0.
    g_OwnUserInfo.groupIdNotNegative = g_OwnUserInfo.groupId >= 0 ? 1 : 0;
    // Each record takes at least one character, so the loop ends.
    while (!rest.IsEmpty() && rest[0] != '|') {
        CUserInfo friendRecord;
        ExtractUserRecord(rest, friendRecord);
        users.push_back(friendRecord);
    }
    return true;
}

bool CMsgOldVersion::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    versionText = text;
    return true;
}

void CMsgChangeStateRequest::Build()
{
    BuildFields(4);
    // BuildFields(4) leaves four payload bytes after the header, and the state is written there.
    WriteInt32LE(frame.data() + MESSAGE_HEADER_SIZE, state);
}

bool CMsgChangeStateRequest::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount) || !RequirePayloadWords(4))
        return false;
    // The payload is only the state word, so no text is kept.
    text.Empty();
    state = PayloadWord(0);
    return true;
}
