/*
 * Link messages carry names as text. The connect-info and file-offer kinds also carry two int32
 * words ahead of the text: Build writes them over placeholder blanks after EncodeFrame, and Parse
 * reads them with PayloadWord before narrowing the rest.
 */
#include "network/MsgLinks.h"

#include "GUIClasses/HelperFunctions.h"
#include "network/MessageFields.h"

namespace {

// The two int32 words in front of the text, and where they go in a built frame.
constexpr int WORDS_SIZE = 8;
// Word 0 starts right after the header bytes, and word 1 starts four bytes later.
constexpr int WORD0_OFFSET = 6;
constexpr int WORD1_OFFSET = 10;
// The blanks that the header and the two words overwrite.
constexpr size_t PLACEHOLDERS = 7;

}  // namespace

void CMsgRequestForVoice::Build()
{
    // FillMessage already appends the ';', so none is added here.
    text = "   " + name;
    EncodeFrame(WidenAnsiText(text));
}

bool CMsgRequestForVoice::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount))
        return false;
    name = text;
    return true;
}

void CMsgConnectVoice::Build()
{
    text = "       " + name + ";" + address + ";";
    EncodeFrame(WidenAnsiText(text), PLACEHOLDERS);
    // port goes in word 0 and token in word 1, the order Parse reads them in.
    WriteInt32LE(frame.data() + WORD0_OFFSET, port);
    WriteInt32LE(frame.data() + WORD1_OFFSET, token);
}

bool CMsgConnectVoice::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount) || !RequirePayloadWords(WORDS_SIZE))
        return false;
    port = PayloadWord(0);
    token = PayloadWord(1);
    // The text is narrowed from past the eight bytes of words, so they are not read as characters.
    text = NarrowPayloadFrom(WORDS_SIZE);
    CString rest = text;
    name = ExtractTokenAt(rest, ';');
    address = ExtractTokenAt(rest, ';');
    return true;
}

void CMsgSendFileRequest::Build()
{
    text = "       " + fileRequest.peer + ";" + fileRequest.fileName + ";" + fileRequest.spare + ";";
    EncodeFrame(WidenFontText(text), PLACEHOLDERS);
    WriteInt32LE(frame.data() + WORD0_OFFSET, sizeLow);
    WriteInt32LE(frame.data() + WORD1_OFFSET, sizeHigh);
}

bool CMsgSendFileRequest::Parse(BYTE* buffer, int& fillCount)
{
    if (!CMessage::Parse(buffer, fillCount) || !RequirePayloadWords(WORDS_SIZE))
        return false;
    sizeLow = PayloadWord(0);
    sizeHigh = PayloadWord(1);
    text = NarrowPayloadFrom(WORDS_SIZE);
    CString rest = text;
    fileRequest.peer = ExtractTokenAt(rest, ';');
    fileRequest.fileName = ExtractTokenAt(rest, ';');
    fileRequest.spare = ExtractTokenAt(rest, ';');
    return true;
}
