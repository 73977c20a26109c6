/*
 * Text messages: Build prefixes the text by language, and Parse reads the prefix back to set
 * language, colour and text.
 */
#include "network/MsgText.h"

#include "GUIClasses/HelperFunctions.h"
#include "GUIClasses/PersianText.h"
#include "network/MessageFields.h"

void CMsgSendMessage::Build()
{
    CString prefixed;
    if (language == 0)
        prefixed = "FA " + messageText;
    else if (language == 1)
        prefixed = "EN C=" + IntToString(colour) + " " + messageText;
    else
        prefixed = messageText;

    text = "   ";
    // Only the private kind and MSG_SEND_MESSAGE_103 name a recipient; chat-room lines go without
    // one.
    if (kind == MSG_SEND_PRIVATE_MESSAGE || kind == MSG_SEND_MESSAGE_103)
        text += recipient + ";";
    text += prefixed;
    EncodeFrame(language == 0 ? WidenFontText(text) : WidenAnsiText(text));
}

bool CMsgSendMessage::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    CString rest = text;
    sender = ExtractTokenAt(rest, ';');
    if (rest.Left(2) == "FA") {
        language = 0;
        colour = -1;
        // Mid(3) skips "FA ".
        messageText = ReorderForDisplay(rest.Mid(3));
        return true;
    }
    // Anything else is English: the colour's digits follow "EN C=", then one blank.
    language = 1;
    // Index 5 is just past "EN C=". Example: "EN C=12 hello" stops end at 7, giving colour 12 and
    // text "hello".
    int end = 5;
    while (end < rest.GetLength() && rest[end] >= '0' && rest[end] <= '9')
        ++end;
    colour = ParseDecimal(rest.Mid(5, end - 5));
    messageText = rest.Mid(end + 1);
    return true;
}
