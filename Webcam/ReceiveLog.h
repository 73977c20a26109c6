// The debug copy of the webcam bytes received ("C:\receive.bin"): made (an existing one replaced)
// the first time the data socket delivers bytes in a process, then every read made while a link
// streams is appended after CWebCam::OnData has had it, until the process ends. It stops growing
// at a cap (64 MiB) so a long call cannot fill the disk; what would pass the cap is left out.
#pragma once

#include "platform/framework/file.h"

constexpr DWORD kWebcamReceiveLogCap = 64u * 1024u * 1024u;

class CWebcamReceiveLog {
public:
    explicit CWebcamReceiveLog(LPCSTR path = "C:\\receive.bin", DWORD cap = kWebcamReceiveLogCap)
        : m_strPath(path), m_dwCap(cap)
    {
    }
    // Creates the file on the first call; false when it cannot be made or the cap is reached.
    bool Append(const BYTE* data, DWORD length);
    DWORD Written() const { return m_dwWritten; }

private:
    CString m_strPath;
    DWORD m_dwCap;
    CFile m_file;
    bool m_bOpened = false;
    bool m_bFailed = false;
    DWORD m_dwWritten = 0;
};
