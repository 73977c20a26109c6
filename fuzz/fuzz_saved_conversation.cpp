// fuzz-deps: app
//
// A saved conversation (*.Msg) read back as its viewer reads it: the input once as deciphered
// content and once as the file itself, deciphered with the own user name first.
//
// Beyond "no crash": the lines read are rebuilt as records of their owner and read again to the
// same lines, and a file that reads whole is consumed whole.
#include "app/SavedConversation.h"
#include "app/SavedConversationReader.h"
#include "GUIClasses/ARACrypt.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const CString kOwner = "Roya";

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_saved_conversation: %s\n", what);
        std::abort();
    }
}

void ReadAndRebuild(const CString& plain)
{
    std::vector<SavedConversationLine> lines;
    const SavedConversationResult result = ParseSavedConversation(plain, kOwner, lines);
    Check(result == SavedConversationResult::Read || result == SavedConversationResult::Damaged ||
              result == SavedConversationResult::OtherUser,
          "a result that reading content cannot give");

    CString rebuilt;
    for (const SavedConversationLine& line : lines) {
        Check(line.speaker.Find(';') < 0, "a speaker holding the field separator");
        if (line.text.str().find('\0') != std::string::npos || line.speaker.str().find('\0') != std::string::npos)
            return;  // a record is formatted from C strings; such a field was never written
        rebuilt += CSavedConversation::BuildRecord(kOwner, line.speaker, line.languageFlag, line.colourIndex,
                                                   line.text);
    }
    std::vector<SavedConversationLine> again;
    Check(ParseSavedConversation(rebuilt, kOwner, again) == SavedConversationResult::Read,
          "rebuilt records do not read whole");
    Check(again.size() == lines.size(), "rebuilt records give another number of lines");
    for (size_t i = 0; i < lines.size(); ++i) {
        Check(again[i].speaker == lines[i].speaker && again[i].text == lines[i].text &&
                  again[i].languageFlag == lines[i].languageFlag && again[i].colourIndex == lines[i].colourIndex,
              "a rebuilt record reads differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString input(std::string(reinterpret_cast<const char*>(data), size));
    ReadAndRebuild(input);

    CString deciphered = input;
    ARACrypt cipher;
    cipher.TransformString(kOwner, deciphered);
    ReadAndRebuild(deciphered);
    return 0;
}
