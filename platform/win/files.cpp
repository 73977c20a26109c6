#include "platform/win/paths.h"
#include "platform/win/winbase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using velor::platform::FailFromErrno;
using velor::platform::MapPath;
using velor::platform::ShowPath;

namespace {

// Copies `text` and its terminator into the caller's buffer. As the system does, it returns the
// length without the terminator, or the size needed with the terminator when the buffer is short.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer || text.size() + 1 > size)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

bool Exists(const std::string& fsPath)
{
    struct stat st;
    return ::lstat(fsPath.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& fsPath)
{
    struct stat st;
    return ::stat(fsPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the bytes of one regular file to another path, creating or truncating it, and keeps the
// source's permissions. Sets the last error and returns false on failure.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailFromErrno(errno, from);
    struct stat st;
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EACCES : errno;
        ::close(in);
        return FailFromErrno(err, from);
    }
    if (!failIfExists && velor::platform::IsReadOnlyFile(to)) {
        ::close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = ::open(to.c_str(), flags, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return FailFromErrno(err, to);
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(in);
            ::close(out);
            return FailFromErrno(err, from);
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                int err = errno;
                ::close(in);
                ::close(out);
                return FailFromErrno(err, to);
            }
            done += w;
        }
    }
    ::close(in);
    ::fchmod(out, st.st_mode & 0777);
    if (::close(out) != 0)
        return FailFromErrno(errno, to);
    return true;
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, void* /*security*/)
{
    std::string fs = MapPath(path);
    if (fs.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (::mkdir(fs.c_str(), 0777) != 0) {
        // A missing parent is a missing path for the system, never a missing file.
        DWORD code = errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                     : velor::platform::WinErrorFromErrno(errno, fs, true);
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    std::string fs = MapPath(path);
    struct stat st;
    if (::lstat(fs.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        SetLastError(velor::platform::kErrorDirectory);
        return FALSE;
    }
    if (::rmdir(fs.c_str()) != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY) {
            SetLastError(velor::platform::kErrorDirNotEmpty);
            return FALSE;
        }
        return FailFromErrno(errno, fs);
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path)
{
    std::string fs = MapPath(path);
    struct stat st;
    if (::lstat(fs.c_str(), &st) != 0)
        return FailFromErrno(errno, fs);
    // Folders and read-only files are refused, as the system does.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(fs.c_str()) != 0)
        return FailFromErrno(errno, fs);
    return TRUE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to)
{
    std::string src = MapPath(from);
    std::string dst = MapPath(to);
    if (!Exists(src))
        return FailFromErrno(ENOENT, src);
    // The system never replaces an existing target here.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: check, then rename.
        if (Exists(dst)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (::rename(src.c_str(), dst.c_str()) == 0)
            return TRUE;
        err = errno;
    }
    if (err == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (err == EXDEV && !IsDirectory(src)) {
        // Across devices a file is copied and the original removed, as the system does.
        if (!CopyContents(src, dst, true))
            return FALSE;
        if (::unlink(src.c_str()) != 0) {
            int unlinkErr = errno;
            ::unlink(dst.c_str());
            return FailFromErrno(unlinkErr, src);
        }
        return TRUE;
    }
    return FailFromErrno(err, err == ENOENT ? dst : src);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    std::string src = MapPath(from);
    std::string dst = MapPath(to);
    if (!Exists(src))
        return FailFromErrno(ENOENT, src);
    struct stat a, b;
    if (::stat(src.c_str(), &a) == 0 && ::stat(dst.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
        // Copying a file onto itself would truncate it first.
        SetLastError(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return CopyContents(src, dst, failIfExists != FALSE) ? TRUE : FALSE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    std::string fs = MapPath(path);
    struct stat st;
    if (::stat(fs.c_str(), &st) != 0) {
        FailFromErrno(errno, fs);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    else if ((st.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    std::string name = fs.substr(fs.find_last_of('/') + 1);
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    // Only read-only has a counterpart here (the owner's write permission). Hidden, archive and
    // temporary are accepted and not kept: a hidden file would need another name.
    std::string fs = MapPath(path);
    struct stat st;
    if (::stat(fs.c_str(), &st) != 0)
        return FailFromErrno(errno, fs);
    if (S_ISDIR(st.st_mode))
        return TRUE;
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                                  : (mode | S_IWUSR);
    if (::chmod(fs.c_str(), mode) != 0)
        return FailFromErrno(errno, fs);
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp && *tmp == '/') ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/")
        folder += '/';
    return CopyOut(ShowPath(folder), buffer, size);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName)
{
    if (!path || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder(path);
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    // The buffer is MAX_PATH long: folder, three prefix bytes, four hex digits, ".TMP", NUL.
    if (folder.size() + pre.size() + 4 + 4 + 1 > MAX_PATH) {
        SetLastError(velor::platform::kErrorBufferOverflow);
        return 0;
    }
    auto nameFor = [&](UINT number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number);
        return folder + pre + hex + ".TMP";
    };
    if (unique != 0) {
        // A given number only builds the name; the file is neither made nor checked.
        unique &= 0xFFFF;
        if (unique == 0)
            unique = 1;
        std::string name = nameFor(unique);
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique;
    }
    if (!IsDirectory(MapPath(folder.c_str()))) {
        SetLastError(velor::platform::kErrorDirectory);
        return 0;
    }
    // Number 0: the system picks a number whose file does not exist yet and creates the file.
    static std::atomic<UINT> counter{0};
    UINT start = (static_cast<UINT>(::getpid()) * 7919u + counter.fetch_add(1) * 104729u) & 0xFFFF;
    for (UINT i = 0; i < 0xFFFF; ++i) {
        UINT number = ((start + i) % 0xFFFF) + 1;
        std::string name = nameFor(number);
        std::string fs = MapPath(name.c_str());
        // Readable by its owner alone: a temporary file may hold what the user recorded.
        int fd = ::open(fs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return number;
        }
        if (errno != EEXIST) {
            FailFromErrno(errno, fs);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) {
        FailFromErrno(errno);
        return 0;
    }
    return CopyOut(ShowPath(buf), buffer, size);
}
