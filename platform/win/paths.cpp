#include "platform/win/paths.h"

#include "platform/win/winbase.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace velor::platform {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// True for "C:" followed by a separator or the end, in any case.
bool IsDriveC(const char* path)
{
    // The && chain stops at the first mismatch, so a path shorter than three characters is never
    // read past its terminator.
    return (path[0] == 'C' || path[0] == 'c') && path[1] == ':' &&
           (path[2] == '\0' || IsSeparator(path[2]));
}

std::string DriveCFolder()
{
    // Drive C always exists on Windows, so its folder is made the first time it is used.
    static std::once_flag made;
    // mkdir's result is not checked: a drive_c folder left from an earlier run just makes it fail
    // with EEXIST.
    std::string folder = ExecutableFolder() + "/drive_c";
    std::call_once(made, [&] { ::mkdir(folder.c_str(), 0777); });
    return folder;
}

}  // namespace

std::string ExecutableFolder()
{
    static const std::string folder = [] {
        char buf[4096];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return std::string(".");
        std::string exe(buf, static_cast<size_t>(n));
        size_t slash = exe.rfind('/');
        if (slash == std::string::npos)
            return std::string(".");
        // For /usr/bin/app this gives /usr/bin; for /app the slash is at 0, so the root "/" is
        // kept instead of an empty string.
        return slash == 0 ? std::string("/") : exe.substr(0, slash);
    }();
    return folder;
}

std::string MapPath(const char* path)
{
    if (!path)
        return std::string();
    std::string out;
    if (IsDriveC(path)) {
        out = DriveCFolder();
        // This skips "C:". For "C:" alone the result is the drive_c folder plus '/'. For "c:\x"
        // the separator that follows is copied as '/', giving drive_c/x.
        path += 2;
        if (*path == '\0')
            out += '/';
    }
    for (; *path; ++path)
        out += (*path == '\\') ? '/' : *path;
    return out;
}

std::string ShowPath(const std::string& fsPath)
{
    std::string out(fsPath);
    for (char& c : out) {
        if (c == '/')
            c = '\\';
    }
    return out;
}

DWORD WinErrorFromErrno(int err, const std::string& fsPath, bool isDirectory)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT: {
        // Windows tells a missing file from a missing folder on the way to it.
        if (fsPath.empty())
            return ERROR_FILE_NOT_FOUND;
        // Trailing slashes are removed first, so "/a/b/" tests /a rather than /a/b. For a missing
        // /data/x, if /data is a directory the file is what is missing (2); otherwise it is the
        // path (3).
        std::string parent = fsPath;
        while (!parent.empty() && parent.back() == '/')
            parent.pop_back();
        size_t slash = parent.rfind('/');
        if (slash == std::string::npos)
            return ERROR_FILE_NOT_FOUND;
        // A slash at index 0 leaves the root "/" to test.
        parent.resize(slash == 0 ? 1 : slash);
        struct stat st;
        if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return ERROR_FILE_NOT_FOUND;
        return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return isDirectory ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return kErrorDirNotEmpty;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    case EXDEV:
        return kErrorNotSameDevice;
    case EIO:
        return ERROR_WRITE_FAULT;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

BOOL FailFromErrno(int err, const std::string& fsPath, bool isDirectory)
{
    SetLastError(WinErrorFromErrno(err, fsPath, isDirectory));
    return FALSE;
}

bool IsReadOnlyFile(const std::string& fsPath)
{
    struct stat st;
    // Directories never count as read-only here, and a path whose stat fails counts as writable.
    return ::stat(fsPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace velor::platform
