/*
 * Implements the append-only file and the write lock between processes on top of POSIX
 * descriptors. CAppendFile owns one descriptor, which it moves rather than copies; the descriptor
 * is closed on reassignment, on Close, on reopening and on destruction. LockFileForWriting reads
 * the descriptor stored in a CFile's handle and takes a non-blocking exclusive flock on it.
 * Failures are reported through the last error, mapped from errno by FailFromErrno.
 */
#include "platform/framework/sharedfile.h"

#include "platform/framework/file.h"
#include "platform/win/paths.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using velor::platform::FailFromErrno;
using velor::platform::MapPath;

CAppendFile::CAppendFile(CAppendFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

CAppendFile& CAppendFile::operator=(CAppendFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

CAppendFile::~CAppendFile() { Close(); }

BOOL CAppendFile::Open(LPCTSTR fileName)
{
    Close();
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string fs = MapPath(fileName);
    // O_APPEND puts each write at the file's end at that moment, O_NOFOLLOW fails when the last
    // component is a symbolic link, and 0600 applies only when the file is created.
    const int fd = ::open(fs.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FailFromErrno(errno, fs);
    m_fd = fd;
    return TRUE;
}

BOOL CAppendFile::Write(const void* buffer, UINT count)
{
    if (m_fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count == 0)
        return TRUE;
    ssize_t n;
    // Retried only when a signal interrupted the call, which then wrote nothing.
    do
        n = ::write(m_fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return FailFromErrno(errno);
    if (static_cast<UINT>(n) != count) {
        SetLastError(ERROR_DISK_FULL);  // the rest would be a second write, which may interleave
        return FALSE;
    }
    return TRUE;
}

void CAppendFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

BOOL LockFileForWriting(CFile& file)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file.m_hFile));
    if (file.m_hFile == CFile::hFileNull || fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return TRUE;
    // LOCK_NB makes a lock held by another open fail at once with EWOULDBLOCK instead of waiting.
    if (errno == EWOULDBLOCK) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return FailFromErrno(errno);
}
