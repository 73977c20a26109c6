// The voice clip file of the link: its name, and CSoundConnector's recording into it.
#include "Voice/VoiceClip.h"

#include "GUIClasses/HelperFunctions.h"
#include "Voice/SoundConnector.h"
#include "network/UserInfo.h"

#include <cstring>

namespace {

// The ch >= 0x20 test runs before strchr, so strchr is never asked about 0, which it would report
// as found at the string's terminator. Bytes 0x80 and up pass unchanged.
bool IsNameCharacter(unsigned char ch)
{
    return ch >= 0x20 && ch != 0x7F && !std::strchr("\\/:*?\"<>|", ch);
}

// Replaces byte by byte and keeps the length. For example, "Bob: a/b" becomes "Bob_ a_b".
CString Sanitised(const CString& text)
{
    CString out = text;
    for (int i = 0; i < out.GetLength(); ++i)
        if (!IsNameCharacter(static_cast<unsigned char>(out[i])))
            out.SetAt(i, '_');
    return out;
}

// Low byte first: 0x1234 is written as 34 12.
void PutU16(BYTE* p, int v)
{
    p[0] = static_cast<BYTE>(v & 0xFF);
    p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

void PutU32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

// The whole name is sanitised, the user and title included, and the extension is added afterwards
// so its dot survives. Hour 9 and minute 7 appear as "9-7".
CString MakeVoiceClipName(const CString& userName, const CString& windowTitle, const SYSTEMTIME& utc)
{
    CString name;
    name.Format("%s-%s %d-%d-%d %d-%d", static_cast<LPCSTR>(userName), static_cast<LPCSTR>(windowTitle),
                utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute);
    return Sanitised(name) + "." VOICE_CLIP_EXTENSION;
}

// The stem and extension split at the name's last dot, so a name without a dot gets its number at
// the end. If "a.qvc" and "a (2).qvc" both exist, the result is "a (3).qvc".
CString MakeFreeVoiceClipPath(const CString& folder, const CString& name)
{
    CString path = folder + "\\" + name;
    const int dot = name.ReverseFind('.');
    const CString stem = dot >= 0 ? name.Left(dot) : name;
    const CString extension = dot >= 0 ? name.Mid(dot) : CString();
    for (int n = 2; GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; ++n) {
        CString numbered;
        numbered.Format("%s\\%s (%d)%s", static_cast<LPCSTR>(folder), static_cast<LPCSTR>(stem), n,
                        static_cast<LPCSTR>(extension));
        path = numbered;
    }
    return path;
}

// The flag is cleared, so AppendClipRecord writes nothing more. Abort closes the handle without
// throwing, and the bytes already written stay on disk.
void CSoundConnector::EndRecording()
{
    m_strRecordPath.Empty();
    m_bRecording = false;
    m_RecordFile.Abort();
}

BOOL CSoundConnector::SetRecording(LPCSTR folder, BOOL on)
{
    if (!on) {
        EndRecording();
        return TRUE;
    }
    // A second start first ends the clip already open, so each recording gets its own file.
    if (m_bRecording)
        SetRecording(folder, FALSE);
    // Zeroed, so with no owner window the title part of the name is empty.
    char title[256] = {};
    if (m_hOwnerWnd)
        GetWindowTextA(m_hOwnerWnd, title, sizeof title);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    m_strRecordPath = MakeFreeVoiceClipPath(folder, MakeVoiceClipName(g_OwnUserInfo.name, title, now));
    m_bRecording = true;
    return OpenClipFile();
}

// Called after m_strRecordPath is set. On any failure the recording is switched off again and
// FALSE is returned.
BOOL CSoundConnector::OpenClipFile()
{
    m_RecordFile.Abort();
    CFileException error;
    if (!m_RecordFile.Open(m_strRecordPath, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &error)) {
        m_nLastError = static_cast<int>(error.m_lOsError);
        EndRecording();
        ShowSystemError(m_nLastError);
        return FALSE;
    }
    BYTE header[kVoiceClipHeaderSize];
    PutU16(header, m_Format.wFormatTag);
    PutU16(header + 2, m_Format.nChannels);
    PutU32(header + 4, m_Format.nSamplesPerSec);
    PutU32(header + 8, m_Format.nAvgBytesPerSec);
    PutU16(header + 12, m_Format.nBlockAlign);
    PutU16(header + 14, m_Format.wBitsPerSample);
    // The extra size is always written as 0, keeping the header at exactly 18 bytes.
    PutU16(header + 16, 0);
    try {
        m_RecordFile.Write(header, sizeof header);
    } catch (CFileException* e) {
        m_nLastError = e->m_cause;
        e->Delete();
        EndRecording();
        return FALSE;
    }
    return TRUE;
}

void CSoundConnector::AppendClipRecord(const BYTE* payload, int length)
{
    if (!m_bRecording || m_RecordFile.m_hFile == CFile::hFileNull)
        return;
    BYTE size[4];
    // Each record is its length as a u32 followed by the payload, so a 65-byte payload adds 69
    // bytes.
    PutU32(size, static_cast<DWORD>(length));
    try {
        m_RecordFile.SeekToEnd();
        m_RecordFile.Write(size, sizeof size);
        m_RecordFile.Write(payload, static_cast<UINT>(length));
    } catch (CFileException* e) {
        // The recording stops; the packet still goes out.
        m_nLastError = e->m_cause;
        e->Delete();
        EndRecording();
    }
}
