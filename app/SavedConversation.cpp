/*
 * Records one conversation into an enciphered .Msg file and a readable .txt copy. OnRecordToggle
 * proposes a name and asks for a path. StartRecording opens, locks and empties both files, and
 * only then sets m_recording. WriteRecord does nothing until that has happened. Each message goes
 * to the text copy first, then to the Msg file as a record enciphered at the file's current end.
 * m_keystreamPosition and m_keystreamLoaded remember where m_cipher stands, so that writes in a
 * row need no re-seeking. Any write failure goes through FailWrite, which ends the recording and
 * tells the host.
 */
#include "app/SavedConversation.h"

#include "app/ConversationText.h"
#include "app/ProgramFolder.h"
#include "GUIClasses/Cp1256.h"
#include "GUIClasses/PersianText.h"
#include "network/UserInfo.h"
#include "platform/framework/filedialog.h"
#include "platform/framework/sharedfile.h"

#include <vector>

namespace {

// Opens a file of the pair: created when missing, read-write, others may not write; locked
// against every other writer; emptied only once the lock is held, so a file that another
// window or program records into is never touched. ERROR_SUCCESS, or why it cannot be opened.
DWORD OpenLocked(CFile& file, const CString& path)
{
    CFileException error;
    // modeNoTruncate means opening never empties a file. Emptying happens in StartRecording, and
    // only after both locks are held. An exception without an OS error is reported as
    // ERROR_ACCESS_DENIED.
    if (!file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                             CFile::shareDenyWrite | CFile::typeBinary, &error))
        return error.m_lOsError != 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_ACCESS_DENIED;
    if (!LockFileForWriting(file)) {
        // The lock's error is read before Abort, so closing the file cannot overwrite it.
        const DWORD locked = GetLastError();
        file.Abort();
        return locked;
    }
    return ERROR_SUCCESS;
}

// The system's error of a failed file operation.
DWORD ErrorOf(CException* e)
{
    auto* fileError = dynamic_cast<CFileException*>(e);
    return fileError && fileError->m_lOsError != 0 ? static_cast<DWORD>(fileError->m_lOsError) : ERROR_WRITE_FAULT;
}

// Writes at the end of the file; on failure cuts the file back to where it ended, so a failed
// message leaves no piece of itself behind. ERROR_SUCCESS, or why it could not be written.
DWORD AppendWhole(CFile& file, const void* data, UINT count)
{
    ULONGLONG before = 0;
    DWORD failure = ERROR_SUCCESS;
    try {
        // The end is noted first, so the catch path can cut the file back to it. A failure in that
        // cut is swallowed, and the write's own error is returned.
        before = file.SeekToEnd();
        file.Write(data, count);
        file.Flush();
        return ERROR_SUCCESS;
    } catch (CException* e) {
        failure = ErrorOf(e);
        e->Delete();
    }
    try {
        file.SetLength(before);
    } catch (CException* e) {
        e->Delete();
    }
    return failure;
}

}  // namespace

CSavedConversation::CSavedConversation(IConversationFilesHost& host, CString programFolder)
    : m_host(host), m_programFolder(std::move(programFolder))
{
}

CSavedConversation::~CSavedConversation() { StopRecording(); }

CString CSavedConversation::TextPathFor(const CString& msgPath)
{
    // Only a dot after the last separator counts as an extension. "C:\x\chat.Msg" gives
    // "C:\x\chat.txt", while "C:\a.b\chat" gives "C:\a.b\chat.txt".
    const int dot = msgPath.ReverseFind('.');
    const int slash = std::max(msgPath.ReverseFind('\\'), msgPath.ReverseFind('/'));
    CString textPath = (dot > slash ? msgPath.Left(dot) : msgPath) + ".txt";
    if (textPath.CompareNoCase(msgPath) == 0)
        textPath = msgPath + ".txt";  // "x.txt" chosen for the Msg file: the copy is "x.txt.txt"
    return textPath;
}

CString CSavedConversation::DefaultFileName(const SYSTEMTIME& day, const CString& ownName,
                                            const CString& partner)
{
    CString name;
    // wYear % 100 keeps two digits. A year ending in 07 shows as "07".
    name.Format("%02d-%02d-%02d %s-%s", day.wYear % 100, day.wMonth, day.wDay,
                static_cast<LPCTSTR>(PathSafeName(ownName, NameCase::Keep)),
                static_cast<LPCTSTR>(PathSafeName(partner, NameCase::Keep)));
    return name;
}

CString CSavedConversation::BuildRecord(const CString& owner, const CString& speaker, int languageFlag,
                                        int colourIndex, const CString& text)
{
    CString rest;
    rest.Format("%s;%s;%d;%d;%s", static_cast<LPCTSTR>(owner), static_cast<LPCTSTR>(speaker), languageFlag,
                colourIndex, static_cast<LPCTSTR>(text));
    CString record;
    // The prefix counts the bytes of `rest`. Owner "ab", speaker "c", flag 1, colour 2 and text
    // "hi" give "11;ab;c;1;2;hi". Because of the count, the text may hold ';'.
    record.Format("%d;%s", rest.GetLength(), static_cast<LPCTSTR>(rest));
    return record;
}

void CSavedConversation::OnRecordToggle()
{
    if (m_recording) {
        StopRecording();
        m_host.SetRecordChecked(FALSE);
        return;
    }

    SYSTEMTIME now{};
    GetLocalTime(&now);
    const CString defaultName = DefaultFileName(now, g_OwnUserInfo.name, m_host.GetConversationTitle());
    const CString folder = m_programFolder + "\\Saved messages";
    // The result is not checked: if the folder cannot be made, the box still opens.
    MakeSureFolderExists(folder);

    CFileDialog box(FALSE, "Msg", defaultName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter,
                    m_host.GetDialogWindow());
    box.m_ofn.lpstrInitialDir = folder;
    if (box.DoModal() == IDOK)
        StartRecording(box.GetPathName());
    // The checkbox is set from the resulting state, so a cancel or a failed start leaves it
    // unchecked.
    m_host.SetRecordChecked(m_recording);
}

BOOL CSavedConversation::StartRecording(const CString& msgPath)
{
    // Any files still open are closed before the CFile members are reused.
    StopRecording();
    const CString textPath = TextPathFor(msgPath);
    // The save box asks before overwriting only the Msg file, so the text copy is confirmed here.
    if (GetFileAttributesA(textPath) != INVALID_FILE_ATTRIBUTES && !m_host.ConfirmReplace(textPath))
        return FALSE;
    if (const DWORD error = OpenLocked(m_msgFile, msgPath)) {
        m_host.ReportUnwritableFile(msgPath, error);
        return FALSE;
    }
    if (const DWORD error = OpenLocked(m_textFile, textPath)) {
        m_msgFile.Abort();
        m_host.ReportUnwritableFile(textPath, error);
        return FALSE;
    }
    // This tracks which file was being emptied, so the report names that one.
    const CString* emptying = &msgPath;
    try {
        m_msgFile.SetLength(0);
        emptying = &textPath;
        m_textFile.SetLength(0);
    } catch (CException* e) {
        const DWORD error = ErrorOf(e);
        e->Delete();
        m_msgFile.Abort();
        m_textFile.Abort();
        m_host.ReportUnwritableFile(*emptying, error);
        return FALSE;
    }
    m_owner = g_OwnUserInfo.name;
    // The files are now empty and the owner may have changed, so the next write re-keys from
    // position 0.
    m_keystreamLoaded = false;
    m_recording = TRUE;
    return TRUE;
}

void CSavedConversation::StopRecording()
{
    m_recording = FALSE;
    m_msgFile.Abort();
    m_textFile.Abort();
}

void CSavedConversation::SeekKeystream(ULONGLONG position)
{
    // After a successful write the position equals the file's new end. The next record then skips
    // the re-keying and the byte-by-byte skip, whose cost grows with the file's length.
    if (m_keystreamLoaded && m_keystreamPosition == position)
        return;
    m_cipher.SetKey(m_owner);
    for (ULONGLONG i = 0; i < position; ++i) {
        unsigned char skipped = 0;
        m_cipher.TransformChar(skipped);
    }
    m_keystreamPosition = position;
    m_keystreamLoaded = true;
}

void CSavedConversation::WriteRecord(const CString& speaker, int languageFlag, int colourIndex,
                                     const CString& text)
{
    if (!m_recording)
        return;

    ULONGLONG textEnd = 0, end = 0;
    const CString textPath = m_textFile.GetFilePath(), msgPath = m_msgFile.GetFilePath();
    try {
        // Both lengths are read before anything is written. A later failure in the Msg file can
        // then cut the text copy back to textEnd.
        textEnd = m_textFile.GetLength();
        end = m_msgFile.GetLength();
    } catch (CException* e) {
        const DWORD error = ErrorOf(e);
        e->Delete();
        FailWrite(msgPath, error);
        return;
    }
    const std::string line = ReadableLine(speaker, text, languageFlag);
    // The text copy is written first, so a failure here leaves the Msg file untouched.
    if (const DWORD error = AppendWhole(m_textFile, line.data(), static_cast<UINT>(line.size()))) {
        FailWrite(textPath, error);
        return;
    }

    const CString record = BuildRecord(m_owner, speaker, languageFlag, colourIndex, text);
    SeekKeystream(end);
    std::vector<unsigned char> enciphered(record.str().begin(), record.str().end());
    for (unsigned char& byte : enciphered)
        m_cipher.TransformChar(byte);
    // The position is advanced before the append, to match the file's end once it succeeds.
    m_keystreamPosition += enciphered.size();
    if (const DWORD error = AppendWhole(m_msgFile, enciphered.data(), static_cast<UINT>(enciphered.size()))) {
        m_keystreamLoaded = false;  // the file is back at its old end, the keystream is not
        try {
            m_textFile.SetLength(textEnd);  // the copy keeps no line that the Msg file lacks
        } catch (CException* e) {
            e->Delete();
        }
        FailWrite(msgPath, error);
    }
}

void CSavedConversation::FailWrite(const CString& path, DWORD error)
{
    // The files are closed and m_recording is cleared before the host shows anything, so
    // WriteRecord returns at once meanwhile.
    StopRecording();
    m_host.SetRecordChecked(FALSE);
    m_host.ShowNoticePair(ReorderForDisplay(NarrowToCp1256(u"ضبط این گفتگو متوقف شد: پرونده آن نوشته نشد.")),
                          "Recording of this conversation stopped: its file could not be written.");
    m_host.ReportUnwritableFile(path, error);
}
