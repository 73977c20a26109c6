// The receiving side's care for what it writes and what it tells: the folders a header names are
// made at every depth, a file that is not whole never keeps the file's own name, and how each
// transfer to this side ended is kept for the window that held the link.
#include "filetransfer/FileConnector.h"

#include <algorithm>

namespace {

bool IsFolder(const CString& path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void CFileConnector::Cancel()
{
    if (m_bReceiveRunning)
        m_bReceiveCancelled = true;
    Disconnect();
}

bool CFileConnector::TakeReceiveReport(HWND owner, FileReceiveReport& report)
{
    for (auto it = m_Reports.begin(); it != m_Reports.end(); ++it) {
        if (it->owner == owner) {
            report = *it;
            m_Reports.erase(it);
            return true;
        }
    }
    return false;
}

void CFileConnector::AbortFile()
{
    const bool partial = m_bWritingReceived;
    m_bWritingReceived = false;
    if (m_File.m_hFile == CFile::hFileNull) {
        m_Buffer.Release();
        return;
    }
    if (partial) {
        // What was acknowledged and is still gathered goes into the part first.
        try {
            m_Buffer.Flush(m_File);
        } catch (CFileException* e) {
            e->Delete();
        }
    }
    m_Buffer.Release();
    const CString path = m_File.GetFilePath();
    m_File.Abort();
    if (!partial)
        return;
    // An older part of the same name gives way; a part that cannot be renamed is removed rather
    // than left under the name of the whole file.
    const CString part = path + ".part";
    DeleteFileA(part);
    if (!MoveFileA(path, part))
        DeleteFileA(path);
}

bool CFileConnector::MakeFolders(const CString& folder, CString& failedAt)
{
    if (IsFolder(folder))
        return true;
    // Every prefix that ends before a separator, then the whole: the missing ones are made in
    // order from the outermost.
    const int length = folder.GetLength();
    for (int i = 1; i <= length; ++i) {
        if (i < length && folder[i] != '\\' && folder[i] != '/')
            continue;
        const CString level = folder.Left(i);
        if (level.IsEmpty() || level[level.GetLength() - 1] == ':' || IsFolder(level))
            continue;
        if (!CreateDirectoryA(level, nullptr)) {
            // The system's reason is taken before anything else can change it.
            const DWORD error = GetLastError();
            if (IsFolder(level))
                continue;  // made meanwhile by someone else
            failedAt = level;
            SetLastError(error);
            return false;
        }
    }
    return true;
}

void CFileConnector::BeginReceiving()
{
    if (m_bReceiveRunning)
        return;
    m_bReceiveRunning = true;
    m_bReceiveCancelled = false;
    m_ReceiveFailure = FileReceiveFailure::None;
    m_strReceivedName.Empty();
    m_nFailedBytes = m_nFailedSize = 0;
}

void CFileConnector::NoteReceiveFailure(FileReceiveFailure failure)
{
    // The first cause is the one that counts: what follows from it says less.
    if (m_bReceiveRunning && m_ReceiveFailure == FileReceiveFailure::None)
        m_ReceiveFailure = failure;
}

void CFileConnector::EndReceiving(bool allDone, FileReceiveFailure otherwise)
{
    if (!m_bReceiveRunning)
        return;
    m_bReceiveRunning = false;
    FileReceiveReport report;
    report.owner = m_pOwnerWnd ? m_pOwnerWnd->GetSafeHwnd() : nullptr;
    report.fileName = m_strReceivedName;
    if (m_bReceiveCancelled) {
        report.outcome = FileReceiveOutcome::Cancelled;
    } else if (allDone && m_ReceiveFailure == FileReceiveFailure::None) {
        report.outcome = FileReceiveOutcome::Received;
    } else {
        report.outcome = FileReceiveOutcome::Failed;
        report.failure = m_ReceiveFailure != FileReceiveFailure::None ? m_ReceiveFailure : otherwise;
        report.bytesDone = m_nFailedBytes;
        report.size = m_nFailedSize;
    }
    m_bReceiveCancelled = false;
    m_ReceiveFailure = FileReceiveFailure::None;
    // Only a window can be told; the blackboard's windows read no reports.
    if (m_bBlackboard || !report.owner || !IsWindow(report.owner))
        return;
    std::erase_if(m_Reports, [](const FileReceiveReport& r) { return !IsWindow(r.owner); });
    m_Reports.push_back(report);
}
