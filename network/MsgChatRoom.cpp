/*
 * Parses the chat room list, the room entry reply and member changes, and builds the room entry
 * request. Each Parse lets CMessage::Parse take the frame and narrow the text, then cuts fields
 * off a copy of `text` in wire order.
 */
#include "network/MsgChatRoom.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "network/MessageFields.h"

bool CMsgGetChatroomsList::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    // Emptied first so that a reused message keeps no earlier rooms; each pass takes one
    // name=number; pair.
    rooms.clear();
    CString rest = text;
    while (!rest.IsEmpty()) {
        CChatRoomInfo room;
        room.name = ReorderForDisplay(ExtractTokenAt(rest, '='));
        room.roomNumber = ExtractNumber(rest, ";");
        rooms.push_back(room);
    }
    return true;
}

void CMsgChatroomEnterNow::Build()
{
    // No separator after the flag.
    text = "   " + IntToString(roomId) + ";" + (webcamFlag ? "1" : "0");
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgChatroomEnterNow::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    users.clear();
    CString rest = text;
    // Seven header fields in wire order, then member records until the text runs out.
    leadNumber = ExtractNumber(rest, ";");
    voiceHost = ExtractTokenAt(rest, ';');
    roomNumber1 = ExtractNumber(rest, ";");
    roomNumber2 = ExtractNumber(rest, ";");
    voicePort = ExtractNumber(rest, ";");
    spareNumber = ExtractNumber(rest, ";");
    title = ExtractTokenAt(rest, ';');
    while (!rest.IsEmpty()) {
        CChatRoomUser member;
        // A member's name and detail end at ';' or '=', number1 at ';' or ',', number2 at ',' and
        // the flag at ';'; the flag keeps only its low byte.
        member.name = ExtractToken(rest, ";=");
        member.detail = ExtractToken(rest, ";=");
        member.number1 = ExtractNumber(rest, ";,");
        member.number2 = ExtractNumber(rest, ",");
        member.flag = static_cast<BYTE>(ExtractNumber(rest, ";"));
        users.push_back(member);
    }
    return true;
}

void CMsgChatroomUserChangeState::Build()
{
    // The server alone sends member changes.
    Reset();
}

bool CMsgChatroomUserChangeState::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    CString rest = text;
    user.name = ExtractTokenAt(rest, ';');
    user.detail = ExtractTokenAt(rest, ';');
    user.number1 = ExtractNumber(rest, ";");
    user.number2 = ExtractNumber(rest, ";");
    // Any nonzero number gives flag 1.
    user.flag = ExtractNumber(rest, ";") != 0 ? 1 : 0;
    return true;
}
