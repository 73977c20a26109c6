// CDividedMessageLog: the daily logs of one conversation window. Every line said in the window
// goes, without being asked, to the plain-text file of its day and its partner:
//     <program folder>\DividedMessages\YYYY.MM.DD\<own name>-<partner>.txt
// one line "speaker;text\r\n" per message, in UTF-8, appended across runs. Lines are written
// only for a user whose own group id is 0 or more.
//
// Each line is one unbuffered append, so two windows (or two running programs) that log the
// same partner both keep every line whole. A private window has one partner; a room window
// writes its own lines to the room's file and each member's lines to that member's file.
//
// A file that cannot be written is told (its path and the system's reason) once; it is told
// again only after a line went into it since.
#pragma once

#include "platform/framework/afx.h"
#include "platform/framework/sharedfile.h"

#include <functional>
#include <map>
#include <set>
#include <string>

class CDividedMessageLog {
public:
    // `programFolder`: where "DividedMessages" lives (beside the executable in the program).
    explicit CDividedMessageLog(CString programFolder);
    ~CDividedMessageLog() = default;

    // Logs `text`, said by `otherName`; the file's partner is whichever of the two names is not
    // the own user name (compared without case). A file that cannot be opened or written
    // loses this line only; the next line tries again.
    void LogDividedMessage(const CString& text, const CString& oneName, const CString& otherName,
                           int languageFlag);
    // Called with the path of a day's file that cannot be written and the system's error.
    using FailureReport = std::function<void(const CString& path, DWORD error)>;
    void SetFailureReport(FailureReport report) { m_report = std::move(report); }
    // Closes every open log file (the window's destruction).
    void Close();

    // The file a line with this partner goes to on that day (for tests and the viewer).
    CString LogFilePath(const SYSTEMTIME& day, const CString& ownName, const CString& partner) const;

private:
    // A room window talks to many partners; past this many open files all are closed.
    static constexpr size_t kMaxOpenFiles = 16;

    CString m_programFolder;
    WORD m_year = 0, m_month = 0, m_day = 0;  // the date of the open files
    std::map<std::string, CAppendFile> m_files;  // by file path
    std::set<std::string> m_told;                // files told unwritable, by path
    FailureReport m_report;

    void Fail(const CString& path, DWORD error);
};
