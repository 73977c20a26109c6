// CFile, CFileException and CFileFind. Paths are the program's own ("dir\name", "C:\x"); they go
// through the layer's path mapping when they touch the file system and are kept as written.
//
// Sharing modes are honoured between the CFile objects of this process, as the system honours
// them between handles: an open that conflicts with the access or the sharing of a file already
// open fails with CFileException::sharingViolation.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/framework/exception.h"
#include "platform/win/windows.h"

#include <cstdint>
#include <vector>

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);

    // The cause for a Windows error number.
    static int OsErrorToException(LONG osError);
    [[noreturn]] static void ThrowOsError(LONG osError, LPCTSTR fileName = nullptr);

    BOOL GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,  // treated as exclusive, as the framework does
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,  // CFile itself never translates line ends
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    static inline const HANDLE hFileNull = INVALID_HANDLE_VALUE;

    CFile();
    // Opens at once and throws CFileException on failure.
    CFile(LPCTSTR fileName, UINT openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    // FALSE on failure, with the cause, the system error and the name in `error` when given.
    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    // The bytes read: fewer than asked only at the end of the file. Throws on a read error.
    virtual UINT Read(void* buffer, UINT count);
    // Writes every byte or throws (diskFull when the disk is full).
    virtual void Write(const void* buffer, UINT count);
    // Returns the new position; a position before the start throws badSeek.
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    // Closes the file; throws when the system reports an error on closing.
    virtual void Close();
    // Closes the file, ignoring every error.
    virtual void Abort();

    CString GetFilePath() const { return m_strFilePath; }
    CString GetFileName() const;
    CString GetFileTitle() const;
    void SetFilePath(LPCTSTR path);

    static void Rename(LPCTSTR oldName, LPCTSTR newName);
    static void Remove(LPCTSTR fileName);

    HANDLE m_hFile;
    BOOL m_bCloseOnDelete;

private:
    int Fd() const;
    void ReleaseShare();

    CString m_strFileName;  // as given to Open
    CString m_strFilePath;  // full path, the program's way
    uint64_t m_shareId = 0;
};

class CFileFind {
public:
    CFileFind() = default;
    virtual ~CFileFind() = default;

    // Starts a search for a pattern such as "dir\*.msg" ("*" and "?" in the last part, ASCII
    // case folded, "*.*" for everything; NULL means "*.*"). TRUE when anything matches; the
    // first match is loaded by the first FindNextFile.
    virtual BOOL FindFile(LPCTSTR name = nullptr, DWORD unused = 0);
    // Loads the next match; FALSE when the match just loaded was the last one.
    virtual BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;
    CString GetFileTitle() const;
    CString GetRoot() const { return m_root; }
    ULONGLONG GetLength() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;
    BOOL IsReadOnly() const;
    BOOL IsHidden() const;

private:
    struct Entry {
        CString name;
        ULONGLONG length = 0;
        bool directory = false;
        bool readOnly = false;
    };
    const Entry* Current() const;

    CString m_root;  // the folder of the pattern, with its trailing separator
    std::vector<Entry> m_entries;
    size_t m_next = 0;
    bool m_loaded = false;
};
