// CSavedConversation: the recording of one conversation window into a saved conversation, the
// pair of files that the user chooses when switching recording on (command 33007):
//
//   <name>.Msg  enciphered with ARACrypt keyed with the own user name, as one keystream from the
//               file's first byte, over records that follow each other without separators:
//                   <length>;<owner>;<speaker>;<language flag>;<colour index>;<text>
//               <length> is the decimal byte count of everything after its ';'; the text is the
//               message as shown (Persian text in the font's code), never converted.
//   <name>.txt  "speaker;text\r\n" per message, in UTF-8, for people.
//
// A record is appended by enciphering it with the keystream advanced by the file's length:
// the bytes are those of deciphering, appending and enciphering the whole file again, without
// its cost. Both files are locked against other windows and programs while recorded into, and
// a write that fails stops the recording with a notice, leaving both files as they were before
// that message. A file that cannot be opened or written is told to the person, with its path
// and the system's reason.
#pragma once

#include "GUIClasses/ARACrypt.h"
#include "platform/framework/afx.h"

class CWnd;

// What the recording needs of its conversation window.
class IConversationFilesHost {
public:
    virtual ~IConversationFilesHost() = default;
    // The window text: the partner's user name, or the room's title.
    virtual CString GetConversationTitle() const = 0;
    // The owner of the save box.
    virtual CWnd* GetDialogWindow() = 0;
    // The record button (33007) shows the recording flag.
    virtual void SetRecordChecked(BOOL checked) = 0;
    // Asks whether the existing file may be replaced (the save box's own question, for the text
    // copy that the box did not ask about); TRUE to replace.
    virtual BOOL ConfirmReplace(const CString& path) = 0;
    // Shows a notice pair in the conversation view (Persian text in the font's code).
    virtual void ShowNoticePair(const CString& persian, const CString& english) = 0;
    // Tells the person that the file at `path` cannot be written, and the system's reason
    // (`error`, a system error number).
    virtual void ReportUnwritableFile(const CString& path, DWORD error) = 0;
};

class CSavedConversation {
public:
    // `programFolder`: where "Saved messages" lives (beside the executable in the program).
    CSavedConversation(IConversationFilesHost& host, CString programFolder);
    ~CSavedConversation();
    CSavedConversation(const CSavedConversation&) = delete;
    CSavedConversation& operator=(const CSavedConversation&) = delete;

    // Command 33007: on -> off closes the files; off -> on asks for the file with the save box
    // and starts recording into it.
    void OnRecordToggle();
    // Starts recording into the chosen Msg file and its text copy. FALSE, recording off, when
    // either cannot be opened (told, with the reason), is recorded into elsewhere (told: the
    // file is in use), or the user keeps an existing copy.
    BOOL StartRecording(const CString& msgPath);
    // Ends the recording (also at the window's destruction); no notice.
    void StopRecording();
    // Appends one message to both files while recording.
    void WriteRecord(const CString& speaker, int languageFlag, int colourIndex, const CString& text);

    BOOL IsRecording() const { return m_recording; }
    CString GetMsgPath() const { return m_msgFile.GetFilePath(); }

    // The text copy's path for a chosen Msg path: the chosen name up to its extension (a dot in
    // a folder name is none) + ".txt", or the whole path + ".txt" where that would be the
    // chosen path itself.
    static CString TextPathFor(const CString& msgPath);
    // The name the save box proposes: "YY-MM-DD own-partner" on the given local day, the names
    // made safe as path components.
    static CString DefaultFileName(const SYSTEMTIME& day, const CString& ownName, const CString& partner);
    // The record of one message, before enciphering.
    static CString BuildRecord(const CString& owner, const CString& speaker, int languageFlag,
                               int colourIndex, const CString& text);

    // The save box's filter; only its first pair takes effect, as the empty entry ends it.
    static constexpr const char* kFilter = "Save message file(*.Msg)|*.Msg||Save Text file(*.txt)|*.Txt||";

private:
    void FailWrite(const CString& path, DWORD error);
    // Advances the keystream to the file's end when it is not there yet.
    void SeekKeystream(ULONGLONG position);

    IConversationFilesHost& m_host;
    CString m_programFolder;
    BOOL m_recording = FALSE;
    CFile m_msgFile;
    CFile m_textFile;
    CString m_owner;  // the key and the owner field of every record
    ARACrypt m_cipher;
    ULONGLONG m_keystreamPosition = 0;
    bool m_keystreamLoaded = false;
};
