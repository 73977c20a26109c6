// Reading a saved conversation (*.Msg) back: the whole file is deciphered with the own user
// name and cut into records by their length prefixes
//     <length>;<owner>;<speaker>;<language flag>;<colour index>;<text>
// A file recorded by another user, or one that is cut short or is no saved conversation at all,
// yields the lines read before the fault and says which it was. Typing notices (the text 0x01)
// are no lines.
#pragma once

#include "platform/framework/afx.h"

#include <vector>

struct SavedConversationLine {
    CString speaker;
    int languageFlag = 0;
    int colourIndex = 0;
    CString text;
};

enum class SavedConversationResult {
    Read = 1,         // every record read
    OpenFailed = 0,   // the file could not be opened or read
    OtherUser = -1,   // a record belongs to another user: reading stopped there
    Damaged = -2,     // a record is cut short or malformed: reading stopped there
};

// The deciphered content: appends the lines of the own user's records to `lines`.
SavedConversationResult ParseSavedConversation(const CString& plain, const CString& ownName,
                                               std::vector<SavedConversationLine>& lines);

// Larger files are no saved conversation this program wrote in one sitting, and are refused.
constexpr ULONGLONG kMaxSavedConversationBytes = 64ull << 20;

// Opens (others may not write meanwhile), deciphers with the own user name and parses the file.
// When it cannot be opened or read, `error` (when given) says why, for the file error box.
SavedConversationResult ReadSavedConversation(LPCTSTR path, const CString& ownName,
                                              std::vector<SavedConversationLine>& lines,
                                              CFileException* error = nullptr);
