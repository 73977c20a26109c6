// What CFile lacks for files that several windows or programs write at once.
//
// CAppendFile: a file opened for appending. Every Write is one system write that lands at the
// file's end, whatever other writers added meanwhile, so whole lines from two windows (or two
// running programs) never overwrite or split each other. Nothing is buffered.
//
// LockFileForWriting: a whole-file lock between processes on an open CFile (the sharing modes
// of CFile hold between the files of this process only); it ends when the file is closed.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/windows.h"

class CFile;

class CAppendFile {
public:
    CAppendFile() = default;
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;
    CAppendFile(CAppendFile&& other) noexcept;
    CAppendFile& operator=(CAppendFile&& other) noexcept;
    ~CAppendFile();

    // Opens the file for appending, creating it (readable by its owner only) when it is
    // missing. FALSE with the last error set when it cannot be opened.
    BOOL Open(LPCTSTR fileName);
    // TRUE when every byte went out in one write; FALSE with the last error set otherwise (a
    // full disk or a size limit may have let part of it through).
    BOOL Write(const void* buffer, UINT count);
    BOOL IsOpen() const { return m_fd >= 0; }
    void Close();

private:
    int m_fd = -1;
};

// TRUE when this open file is now locked for writing against every other open of it, in this
// process or another; FALSE (last error ERROR_SHARING_VIOLATION) when another open holds it.
BOOL LockFileForWriting(CFile& file);
