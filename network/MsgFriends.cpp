/*
 * Friend messages fill their fields from `text` after CMessage::Parse succeeds, and return false
 * only when it fails. Build methods put the fields after three leading blanks and hand the widened
 * text to EncodeFrame.
 */
#include "network/MsgFriends.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "network/MessageFields.h"

bool CMsgUserChangeState::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    if (kind == MSG_USER_CHANGE_STATE) {
        // A copy is consumed, so `text` keeps the whole payload.
        CString rest = text;
        ExtractUserRecord(rest, user);
    } else {
        user.name = text;
        // The offline kinds carry no state, so state is set to -1.
        user.state = -1;
    }
    return true;
}

void CMsgAcceptYou::Build()
{
    // Unlike CMsgAddMe, no ';' follows the name.
    text = "   " + user.name;
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgAcceptYou::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    CString rest = text;
    user.info2.Empty();
    user.name = ExtractTokenAt(rest, ';');
    // Example: "ali;hello:2;" gives name "ali", info1 from "hello" after ReorderForDisplay, and
    // state 2.
    user.info1 = ReorderForDisplay(ExtractTokenAt(rest, ':'));
    user.groupIdNotNegative = 0;
    user.state = ExtractNumber(rest, ";");
    user.expanded = 1;
    return true;
}

void CMsgAddMe::Build()
{
    text = "   " + user.name + ";";
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgAddMe::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    // A friendship request tells who asks; the state after the ':' is not taken.
    CString rest = text;
    // info2 is not in the text, so it is emptied.
    user.info2.Empty();
    user.name = ExtractTokenAt(rest, ';');
    user.info1 = ReorderForDisplay(ExtractTokenAt(rest, ':'));
    user.groupIdNotNegative = 0;
    return true;
}

void CMsgNotValidUser::Build()
{
    text = "   " + name;
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgNotValidUser::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    name = text;
    return true;
}

void CMsgGetFriendIp::Build()
{
    text = "   " + name + ";";
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgGetFriendIp::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    CString rest = text;
    // Example: "bob=host;" gives name "bob" and address "host".
    name = ExtractTokenAt(rest, '=');
    address = ExtractTokenAt(rest, ';');
    return true;
}
