/*
 * Appends each conversation line to the file of today's date and its partner, and keeps the opened
 * files in a map by path so later lines reuse them. The map is emptied when the local date changes
 * or when it reaches its size cap. A failed open or write drops only that line. A path's failure
 * is reported once, until a line succeeds there again.
 */
#include "app/DividedMessageLog.h"

#include "app/ConversationText.h"
#include "app/ProgramFolder.h"
#include "network/UserInfo.h"

CDividedMessageLog::CDividedMessageLog(CString programFolder) : m_programFolder(std::move(programFolder)) {}

CString CDividedMessageLog::LogFilePath(const SYSTEMTIME& day, const CString& ownName,
                                        const CString& partner) const
{
    CString path;
    path.Format("%s\\DividedMessages\\%04d.%02d.%02d\\%s-%s.txt", static_cast<LPCTSTR>(m_programFolder),
                day.wYear, day.wMonth, day.wDay,
                static_cast<LPCTSTR>(PathSafeName(ownName, NameCase::Keep)),
                static_cast<LPCTSTR>(PathSafeName(partner, NameCase::Fold)));
    return path;
}

void CDividedMessageLog::LogDividedMessage(const CString& text, const CString& oneName,
                                           const CString& otherName, int languageFlag)
{
    if (g_OwnUserInfo.groupId < 0)
        return;
    const CString& ownName = g_OwnUserInfo.name;
    // If oneName is the own name, in any case, the partner is otherName.
    const CString& partner = oneName.CompareNoCase(ownName) != 0 ? oneName : otherName;

    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (now.wYear != m_year || now.wMonth != m_month || now.wDay != m_day) {
        Close();  // a conversation over midnight goes on in the new day's folder
        m_year = now.wYear;
        m_month = now.wMonth;
        m_day = now.wDay;
    }

    const CString path = LogFilePath(now, ownName, partner);
    auto it = m_files.find(path.str());
    if (it == m_files.end()) {
        if (m_files.size() >= kMaxOpenFiles)
            m_files.clear();
        const int slash = path.ReverseFind('\\');
        CAppendFile file;
        if (!MakeSureFolderExists(path.Left(slash)) || !file.Open(path)) {
            Fail(path, GetLastError());
            return;
        }
        it = m_files.emplace(path.str(), std::move(file)).first;
    }
    const std::string line = ReadableLine(otherName, text, languageFlag);
    if (!it->second.Write(line.data(), static_cast<UINT>(line.size()))) {
        const DWORD error = GetLastError();
        // The broken handle is dropped so that the next line for this path opens the file afresh.
        m_files.erase(it);
        Fail(path, error);
        return;
    }
    // A success re-arms the failure report for this path.
    m_told.erase(path.str());
}

void CDividedMessageLog::Fail(const CString& path, DWORD error)
{
    // The path is marked as told even when no report is set.
    if (!m_told.insert(path.str()).second || !m_report)
        return;
    m_report(path, error);
}

void CDividedMessageLog::Close()
{
    m_files.clear();
}
