/*
 * Reads a saved .Msg file back. ReadSavedConversation reads the whole file, up to
 * kMaxSavedConversationBytes, into memory. It then deciphers it in one pass with ARACrypt keyed by
 * the own name and hands the plain text to ParseSavedConversation. The parser cuts fields off the
 * front with TakeField and reads numbers with ParseNumber. It stops at the first record that is
 * malformed or belongs to another owner, and keeps the lines already appended. Tell fills the
 * caller's optional CFileException when a read throws.
 */
#include "app/SavedConversationReader.h"

#include "GUIClasses/ARACrypt.h"

#include <string_view>

namespace {

// A decimal number of at most nine digits with an optional '-' in front (the colour index of a
// notice is -1); anything else is no number.
bool ParseNumber(std::string_view field, long& value)
{
    const bool negative = !field.empty() && field[0] == '-';
    if (negative)
        field.remove_prefix(1);
    // Nine digits at most keeps the value below 1,000,000,000, so it fits a 32-bit long. A lone
    // "-" leaves an empty field and is refused.
    if (field.empty() || field.size() > 9)
        return false;
    long n = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    value = negative ? -n : n;
    return true;
}

// Cuts the field before the next ';' off the front of `rest`; false when there is no ';'.
bool TakeField(std::string_view& rest, std::string_view& field)
{
    const size_t semi = rest.find(';');
    if (semi == std::string_view::npos)
        return false;
    // The field is a view into the same buffer, so nothing is copied.
    field = rest.substr(0, semi);
    rest.remove_prefix(semi + 1);
    return true;
}

void Tell(CFileException* error, int cause, LONG osError, LPCTSTR path)
{
    // Callers may pass no exception object.
    if (!error)
        return;
    error->m_cause = cause;
    error->m_lOsError = osError;
    error->m_strFileName = path;
}

}  // namespace

SavedConversationResult ParseSavedConversation(const CString& plain, const CString& ownName,
                                               std::vector<SavedConversationLine>& lines)
{
    std::string_view rest(plain.GetString(), static_cast<size_t>(plain.GetLength()));
    while (!rest.empty()) {
        std::string_view lengthField;
        long length = 0;
        // A length cannot be negative, and it must fit in what is left. "11;ab;c;1;2;hi" gives the
        // record "ab;c;1;2;hi", the owner "ab", the speaker "c", flag 1, colour 2 and the text
        // "hi", which takes everything left, ';' included.
        if (!TakeField(rest, lengthField) || lengthField.empty() || lengthField[0] == '-' ||
            !ParseNumber(lengthField, length) || static_cast<size_t>(length) > rest.size())
            return SavedConversationResult::Damaged;
        std::string_view record = rest.substr(0, static_cast<size_t>(length));
        rest.remove_prefix(static_cast<size_t>(length));

        std::string_view owner, speaker, flagField, colourField;
        long flag = 0, colour = 0;
        if (!TakeField(record, owner) || !TakeField(record, speaker) || !TakeField(record, flagField) ||
            !TakeField(record, colourField) || !ParseNumber(flagField, flag) ||
            !ParseNumber(colourField, colour))
            return SavedConversationResult::Damaged;
        // The owner is compared byte for byte, so case matters.
        if (owner != std::string_view(ownName.GetString(), static_cast<size_t>(ownName.GetLength())))
            return SavedConversationResult::OtherUser;
        if (record == "\x01")
            continue;  // a typing notice that was kept
        lines.push_back({CString(speaker), static_cast<int>(flag), static_cast<int>(colour), CString(record)});
    }
    return SavedConversationResult::Read;
}

SavedConversationResult ReadSavedConversation(LPCTSTR path, const CString& ownName,
                                              std::vector<SavedConversationLine>& lines,
                                              CFileException* error)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, error))
        return SavedConversationResult::OpenFailed;
    CString content;
    try {
        const ULONGLONG length = file.GetLength();
        // This check runs before any allocation, and it also keeps the size within the UINT cast
        // below.
        if (length > kMaxSavedConversationBytes)
            return SavedConversationResult::Damaged;
        std::string bytes(static_cast<size_t>(length), '\0');
        const UINT got = file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
        // A short read keeps only the bytes actually read.
        bytes.resize(got);
        content = CString(std::move(bytes));
    } catch (CFileException* e) {
        Tell(error, e->m_cause, e->m_lOsError, path);
        e->Delete();
        return SavedConversationResult::OpenFailed;
    } catch (CException* e) {
        Tell(error, CFileException::genericException, -1, path);
        e->Delete();
        return SavedConversationResult::OpenFailed;
    }
    ARACrypt cipher;
    // Deciphering uses one keystream from the first byte, as the writer enciphered it.
    cipher.TransformString(ownName, content);
    return ParseSavedConversation(content, ownName, lines);
}
