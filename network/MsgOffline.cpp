#include "network/MsgOffline.h"

#include "GUIClasses/HelperFunctions.h"
#include "network/MessageFields.h"

#include <algorithm>

namespace {

// A count read from the text, cut to [0, available].
int ClipCount(int32_t count, int available)
{
    return std::clamp<int32_t>(count, 0, available);
}

// Reads one record; false when it is malformed (English text without its "C=" colour).
bool ParseRecord(CString record, COfflineMessage& message)
{
    message.sender = ExtractTokenAt(record, ';');
    const int partLength = ClipCount(ExtractNumber(record, ";"), record.GetLength());
    CString part = record.Left(partLength);
    record = record.Mid(partLength + 1);

    if (ExtractToken(part, " ") == "FA") {
        message.language = 0;
        message.colour = -1;
    } else {
        if (part.Left(2) != "C=")
            return false;
        message.language = 1;
        part = part.Mid(2);
        message.colour = ExtractNumber(part, " ");
    }
    message.messageText = part;
    message.time = static_cast<int64_t>(ExtractNumber(record, ";"));
    return true;
}

}  // namespace

bool CMsgOfflineMessages::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    messages.clear();
    CString rest = text;
    // Each pass takes at least the count and its blank off the text, so the loop ends.
    while (!rest.IsEmpty()) {
        const int recordLength = ClipCount(ExtractNumber(rest, " "), rest.GetLength());
        const CString record = rest.Left(recordLength);
        rest = rest.Mid(recordLength);
        COfflineMessage message;
        if (!ParseRecord(record, message)) {
            parseError = "malformed offline message record; it and the records after it dropped";
            break;
        }
        messages.push_back(message);
    }
    return true;
}
