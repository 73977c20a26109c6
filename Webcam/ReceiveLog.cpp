/*
 * Appends to a capped file that is opened on the first call. One failed open or write makes every
 * later call return false without touching the file.
 */
#include "Webcam/ReceiveLog.h"

#include <algorithm>

bool CWebcamReceiveLog::Append(const BYTE* data, DWORD length)
{
    if (m_bFailed)
        return false;
    if (!m_bOpened) {
        m_bOpened = true;
        if (!m_file.Open(m_strPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
            m_bFailed = true;
            return false;
        }
    }
    // Once the cap is reached, take is 0 and any non-empty append returns false.
    const DWORD room = m_dwCap - m_dwWritten;
    const DWORD take = std::min(room, length);
    if (take) {
        try {
            m_file.Write(data, take);
        } catch (...) {
            m_bFailed = true;  // a full disk ends the copy, never the call
            return false;
        }
        m_dwWritten += take;
    }
    return take == length;
}
