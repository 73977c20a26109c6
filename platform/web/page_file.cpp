/*
 * Keeps a private per-user folder for page files and rewrites an existing file in it in place.
 * PrivatePageFolder picks the folder, creates it and returns it in the program's path form only
 * when it is a directory owned by this user with no group or other permissions. PageFile::Open
 * accepts only a program path naming a direct child of that folder, then checks the opened file
 * itself. Replace needs a successful Open and overwrites the whole contents; Close releases the
 * descriptor.
 */
#include "platform/web/page_file.h"

#include "platform/win/paths.h"
#include "platform/win/winbase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velor::web {

namespace {

std::string FileSystemFolder()
{
    // XDG_RUNTIME_DIR counts only when it is absolute. The temp folder gets the user id in its
    // name, so users who share it do not collide.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::string(runtime) + "/velor";
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    return platform::MapPath(temp) + "velor-" + std::to_string(::getuid());
}

bool IsPrivateFolder(const std::string& fsFolder)
{
    struct stat st{};
    // lstat does not follow links, so a symlink to a directory is refused. The 077 mask requires
    // that no group or other bits are set.
    return ::lstat(fsFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string PrivatePageFolder()
{
    const std::string fs = FileSystemFolder();
    // An existing folder passes here and is then checked by IsPrivateFolder.
    if (::mkdir(fs.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!IsPrivateFolder(fs))
        return {};
    // The trailing slash makes Open's prefix test match the whole folder name and not a sibling
    // that shares its start.
    return platform::ShowPath(fs + "/");
}

bool PageFile::Open(const std::string& programPath)
{
    Close();
    const std::string folder = PrivatePageFolder();
    if (folder.empty() || programPath.size() <= folder.size() || programPath.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string name = programPath.substr(folder.size());
    // The name must be one path component. With folder "F/", "F/a/b" gives "a/b" and is refused.
    if (name.find_first_of("\\/") != std::string::npos || name == "." || name == "..")
        return false;
    const std::string fs = platform::MapPath(programPath.c_str());
    // There is no O_CREAT, so the file must already exist. O_NOFOLLOW refuses a final symlink.
    // O_NONBLOCK keeps a FIFO from blocking the open; fstat then refuses it as not regular.
    const int fd = ::open(fs.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool PageFile::Replace(std::string_view bytes)
{
    if (m_fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // Explicit offsets make the file position irrelevant. Short writes continue, and EINTR is
        // retried.
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    // Truncating removes any old tail: old 500 bytes and new 300 leave 300. After a failure the
    // file may be partly written.
    return ::ftruncate(m_fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(m_fd) == 0;
}

void PageFile::Close()
{
    // Safe to call twice; Open calls it first, so a reopened object drops its earlier descriptor.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace velor::web
