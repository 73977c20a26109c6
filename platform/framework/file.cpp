/*
 * Gives the program's Windows-style file access on a POSIX system. CFile keeps a descriptor inside
 * m_hFile, CFileException turns Windows error numbers into causes and messages, and CFileFind
 * lists one folder. Open and FindFile pass paths through MapPath before touching the file system,
 * and keep the path as written for names and messages. A process-wide share table, keyed by device
 * and inode, records each open's access and sharing so Open can refuse a conflicting open; Close
 * and Abort drop the record. FindFile reads and sorts all matches at once, and FindNextFile then
 * steps through them.
 */
#include "platform/framework/file.h"

#include "platform/win/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

using velor::platform::MapPath;
using velor::platform::ShowPath;
using velor::platform::WinErrorFromErrno;

namespace {

// Used by Seek when lseek refuses a position; OsErrorToException turns it into badSeek.
constexpr LONG kErrorNegativeSeek = 131;

// ---- Sharing between the CFile objects of this process ----

constexpr unsigned kRead = 1, kWrite = 2;

// One open of a file in the share table; both fields are sets of kRead and kWrite bits.
struct ShareEntry {
    unsigned access;  // what this open uses
    unsigned share;   // what it lets others use
};

// Global CFile objects open files while they are constructed, so the table is made on first use.
struct ShareTable {
    // Guards files and nextId; every lookup or change of the table holds it.
    std::mutex mutex;
    // Opens per file, keyed by device and inode so that different paths to one file meet in one
    // list; the inner key is the id AcquireShare hands out.
    std::map<std::pair<dev_t, ino_t>, std::map<uint64_t, ShareEntry>> files;
    // Starts at 1 so that 0 can mean failure from AcquireShare and "no share" in CFile::m_shareId.
    uint64_t nextId = 1;
};

ShareTable& Shares()
{
    static ShareTable* table = new ShareTable;  // never destroyed: files may close during exit
    return *table;
}

// Registers an open of the file behind `fd`; 0 when it conflicts with an open already there.
uint64_t AcquireShare(int fd, unsigned access, unsigned share)
{
    // The file is identified through the descriptor, not the name; a failing fstat returns 0,
    // which Open reports as a conflict.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return 0;
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    // operator[] creates an empty list for a file seen for the first time.
    auto& opens = t.files[{st.st_dev, st.st_ino}];
    for (const auto& [id, other] : opens) {
        // A conflict is access this open wants that the other does not share, or access the other
        // uses that this one does not share. Example: the other holds kRead with share kRead
        // (shareDenyWrite); a new kWrite open gives kWrite & ~kRead = kWrite, so it fails.
        if ((access & ~other.share) != 0 || (other.access & ~share) != 0)
            return 0;
    }
    uint64_t id = t.nextId++;
    opens[id] = ShareEntry{access, share};
    return id;
}

void DropShare(uint64_t id)
{
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Ids are not indexed by file, so the search walks the files until one holds this id.
    for (auto it = t.files.begin(); it != t.files.end(); ++it) {
        if (it->second.erase(id)) {
            // An emptied list is removed so closed files leave no entry; the iterator is not used
            // after erase because the function returns at once.
            if (it->second.empty())
                t.files.erase(it);
            return;
        }
    }
}

bool IsAbsolute(const char* path)
{
    // Absolute means a leading separator, or a letter and a colon; OR-ing 0x20 folds 'A'..'Z' onto
    // 'a'..'z' so both cases count. path[1] is read only after path[0] was a letter, so it is at
    // worst the terminator.
    return path[0] == '\\' || path[0] == '/' ||
           (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':');
}

// A full path the program's way: relative paths are taken from the current folder.
CString FullPath(LPCTSTR name)
{
    // Null, empty and already absolute names come back unchanged.
    if (!name || !*name || IsAbsolute(name))
        return CString(name);
    char cwd[4096];
    // If the current folder cannot be read, the name is returned as given, still relative.
    if (!::getcwd(cwd, sizeof cwd))
        return CString(name);
    // The current folder is put into the program's form by ShowPath and joined with a backslash; a
    // shown folder X\y and the name a.txt give X\y\a.txt.
    std::string shown = ShowPath(cwd);
    if (shown.empty() || shown.back() != '\\')
        shown += '\\';
    return CString(shown.c_str()) + name;
}

CString NamePart(const CString& path)
{
    // Either separator counts; ReverseFind gives -1 when there is none, so Mid(0) returns the
    // whole path. "a\b/c.txt" gives "c.txt".
    int sep = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
    return path.Mid(sep + 1);
}

CString TitlePart(const CString& name)
{
    // Kept whole, since cutting at their last dot would leave "." or nothing.
    if (name == "." || name == "..")
        return name;
    // Only the last dot is cut: "a.b.txt" gives "a.b", "readme" stays, and ".profile" gives an
    // empty title.
    int dot = name.ReverseFind('.');
    return dot >= 0 ? name.Left(dot) : name;
}

char Fold(char c)
{
    // ASCII only; every other byte compares as it is.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Windows wildcards on one name: '*' any run, '?' any one character, letters folded.
bool Matches(const char* pattern, const char* name)
{
    // The latest '*' and the name position it started at, so a later mismatch can let that star
    // take one more character and retry.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            // The star first matches nothing; the name does not move.
            starP = pattern++;
            starN = name;
        } else if (*pattern && (*pattern == '?' || Fold(*pattern) == Fold(*name))) {
            ++pattern;
            ++name;
        } else if (starP) {
            // Backtrack. For "*.msg" against "a.msg", '.' fails on 'a', so the star takes "a" and
            // matching resumes at ".msg", which then succeeds.
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    // Once the name is used up, only stars may remain: "*" matches an empty name, and "a?" does
    // not match "a".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

}  // namespace

// ---- CFileException ----

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
}

// Errors not listed become genericException, and 0 is none. Several system errors share one cause,
// such as existing files and non-empty folders under accessDenied.
int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case 0:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case 15:   // invalid drive
    case 111:  // name too long
    case 161:  // bad path name
    case 206:  // name too long
    case 267:  // not a folder
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case 19:  // write protected
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case 145:  // folder not empty
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case 16:  // the current folder
        return removeCurrentDir;
    case 82:  // cannot make
        return directoryFull;
    case kErrorNegativeSeek:
        return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case 31:  // general failure
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case 33:  // lock violation
        return lockViolation;
    case ERROR_DISK_FULL:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, LPCTSTR fileName)
{
    // Thrown as a pointer to a heap object, so handlers catch CFileException*.
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext) const
{
    // The text for genericException and for any cause not listed below.
    const char* what = "An unknown error happened while %s was used.";
    switch (m_cause) {
    case none: what = "No error happened."; break;
    case fileNotFound: what = "%s could not be found."; break;
    case badPath: what = "The path of %s is not valid."; break;
    case tooManyOpenFiles: what = "%s could not be opened: too many files are open."; break;
    case accessDenied: what = "Access to %s was denied."; break;
    case invalidFile: what = "The file handle of %s is not valid."; break;
    case removeCurrentDir: what = "%s is the current folder and cannot be removed."; break;
    case directoryFull: what = "%s could not be made: there is no room left in its folder."; break;
    case badSeek: what = "A seek in %s went before the start of the file."; break;
    case hardIO: what = "The device reported an error while %s was used."; break;
    case sharingViolation: what = "%s is in use and cannot be opened this way."; break;
    case lockViolation: what = "A locked part of %s was used."; break;
    case diskFull: what = "The disk is full; %s could not be written."; break;
    case endOfFile: what = "%s was read past its end."; break;
    default: break;
    }
    CString text;
    // Each text has at most one %s, filled with the file name; an empty name reads "an unnamed
    // file".
    text.Format(what, m_strFileName.IsEmpty() ? "an unnamed file" : m_strFileName.GetString());
    // The finished text goes to CopyErrorText with the caller's buffer, its size and the help
    // context, and its result is returned.
    return velor::framework::CopyErrorText(text, error, maxError, helpContext);
}

void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName)
{
    throw new CFileException(cause, osError, fileName);
}

// ---- CFile ----

// INVALID_HANDLE_VALUE rather than hFileNull: a global CFile may be built before hFileNull is.
CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE), m_bCloseOnDelete(FALSE) {}

// Delegates to the default constructor so the object is closed before Open runs.
CFile::CFile(LPCTSTR fileName, UINT openFlags) : CFile()
{
    CFileException error;
    // Open's details are copied into a new heap exception, because error lives in this stack
    // frame.
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile()
{
    // Abort, not Close, so the destructor never throws; a CFile that does not own its handle
    // leaves it open.
    if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete)
        Abort();
}

int CFile::Fd() const
{
    // The descriptor is stored in the HANDLE itself; INVALID_HANDLE_VALUE maps to -1, which every
    // caller treats as not open.
    return m_hFile == INVALID_HANDLE_VALUE ? -1
                                           : static_cast<int>(reinterpret_cast<intptr_t>(m_hFile));
}

void CFile::ReleaseShare()
{
    // Zero means there is no share entry, so a second call does nothing.
    if (m_shareId) {
        DropShare(m_shareId);
        m_shareId = 0;
    }
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    // Opening a CFile that is already open first closes the old file, ignoring errors.
    if (m_hFile != INVALID_HANDLE_VALUE)
        Abort();
    // Fills error, when one is given, with the cause for osError, the number itself and the name
    // as given; it always returns FALSE.
    auto fail = [&](LONG osError) {
        if (error) {
            error->m_cause = CFileException::OsErrorToException(osError);
            error->m_lOsError = osError;
            error->m_strFileName = fileName;
        }
        return FALSE;
    };
    if (!fileName || !*fileName)
        return fail(ERROR_PATH_NOT_FOUND);
    // These are set before the mode is checked, so a failing Open can still leave the new names
    // here.
    m_strFileName = fileName;
    m_strFilePath = FullPath(fileName);

    unsigned access = 0;
    int flags = O_CLOEXEC;
    // The low two bits hold the access mode; the value 3 names none of the three and is refused.
    switch (openFlags & 3) {
    case modeRead: access = kRead; flags |= O_RDONLY; break;
    case modeWrite: access = kWrite; flags |= O_WRONLY; break;
    case modeReadWrite: access = kRead | kWrite; flags |= O_RDWR; break;
    default: return fail(ERROR_INVALID_PARAMETER);
    }
    unsigned share = 0;
    // Bits 0x10..0x70 hold the sharing mode; share is what other opens may still do with the file.
    switch (openFlags & 0x70) {
    case shareDenyWrite: share = kRead; break;
    case shareDenyRead: share = kWrite; break;
    case shareDenyNone: share = kRead | kWrite; break;
    default: share = 0; break;  // exclusive and compatibility mode
    }
    // O_TRUNC is never passed: truncation waits for the sharing check below.
    if (openFlags & modeCreate)
        flags |= O_CREAT;

    std::string fs = MapPath(fileName);
    struct stat st;
    // An existing file is checked before open: a folder is refused, and so is writing a file that
    // lacks the owner write bit.
    bool existed = ::stat(fs.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    if (existed && (access & kWrite) && (st.st_mode & S_IWUSR) == 0)
        return fail(ERROR_ACCESS_DENIED);  // the read-only attribute, even for root

    // 0666 is the mode of a newly created file, further reduced by the process umask.
    int fd = ::open(fs.c_str(), flags, 0666);
    if (fd < 0)
        return fail(static_cast<LONG>(WinErrorFromErrno(errno, fs)));
    uint64_t shareId = AcquireShare(fd, access, share);
    // On a conflict the descriptor is closed again and Open reports a sharing violation.
    if (!shareId) {
        ::close(fd);
        return fail(ERROR_SHARING_VIOLATION);
    }
    // Truncate only once the sharing check has passed: a refused open changes nothing.
    if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
        // errno is saved because DropShare and close may change it before it is translated.
        int err = errno;
        DropShare(shareId);
        ::close(fd);
        return fail(static_cast<LONG>(WinErrorFromErrno(err, fs)));
    }
    // From here the CFile owns both the descriptor and the share entry.
    m_hFile = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
    m_shareId = shareId;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    // A zero count returns before the handle is checked, so even a closed CFile reads 0 bytes.
    if (count == 0)
        return 0;
    int fd = Fd();
    if (fd < 0 || !buffer)
        CFileException::ThrowOsError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER,
                                     m_strFileName);
    UINT done = 0;
    // read may return fewer bytes than asked, so this loops; the result is short only when read
    // reports the end of the file.
    while (done < count) {
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // EBADF on a descriptor Fd holds means it was opened without read access, so it is
            // shown as access denied; EIO becomes a read fault.
            LONG code = errno == EBADF ? ERROR_ACCESS_DENIED : static_cast<LONG>(WinErrorFromErrno(errno));
            if (errno == EIO)
                code = ERROR_READ_FAULT;
            CFileException::ThrowOsError(code, m_strFileName);
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count)
{
    // As in Read, zero bytes return before the handle is checked.
    if (count == 0)
        return;
    int fd = Fd();
    if (fd < 0 || !buffer)
        CFileException::ThrowOsError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER,
                                     m_strFileName);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes makes no progress, so it is treated as a full disk, like ENOSPC.
        if (n <= 0) {
            // A file opened for reading only has a valid descriptor that refuses writes.
            LONG code = (n == 0 || errno == ENOSPC) ? ERROR_DISK_FULL
                        : errno == EBADF           ? ERROR_ACCESS_DENIED
                                                   : static_cast<LONG>(WinErrorFromErrno(errno));
            CFileException::ThrowOsError(code, m_strFileName);
        }
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    int fd = Fd();
    if (fd < 0)
        CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    // Any from value other than begin, current and end is refused.
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0)
        CFileException::ThrowOsError(ERROR_INVALID_PARAMETER, m_strFileName);
    off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (at < 0) {
        // lseek gives EINVAL for a position below zero, such as Seek(-20, current) at position 10;
        // that becomes badSeek.
        if (errno == EINVAL)
            CFileException::ThrowOsError(kErrorNegativeSeek, m_strFileName);
        CFileException::ThrowOsError(static_cast<LONG>(WinErrorFromErrno(errno)), m_strFileName);
    }
    return static_cast<ULONGLONG>(at);
}

ULONGLONG CFile::GetLength() const
{
    struct stat st;
    int fd = Fd();
    // A closed CFile and a failing fstat are both reported as an invalid handle.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG newLength)
{
    int fd = Fd();
    if (fd < 0)
        CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    // A length above INT64_MAX would turn negative as off_t, so it is refused first.
    if (newLength > static_cast<ULONGLONG>(INT64_MAX))
        CFileException::ThrowOsError(ERROR_INVALID_PARAMETER, m_strFileName);
    if (::ftruncate(fd, static_cast<off_t>(newLength)) != 0) {
        // ftruncate fails with EINVAL or EBADF on a descriptor not open for writing; both are
        // shown as access denied.
        LONG code = errno == EINVAL || errno == EBADF ? ERROR_ACCESS_DENIED
                                                      : static_cast<LONG>(WinErrorFromErrno(errno));
        CFileException::ThrowOsError(code, m_strFileName);
    }
}

ULONGLONG CFile::GetPosition() const
{
    int fd = Fd();
    // A closed CFile and a failing lseek both throw invalidFile.
    off_t at = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    return static_cast<ULONGLONG>(at);
}

void CFile::Flush()
{
    int fd = Fd();
    // Flushing a closed CFile does nothing.
    if (fd < 0)
        return;
    // EINVAL and EROFS are ignored: the file behind such a descriptor cannot be synced.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        CFileException::ThrowOsError(static_cast<LONG>(WinErrorFromErrno(errno)), m_strFileName);
}

void CFile::Close()
{
    int fd = Fd();
    // The object is marked closed and its share dropped before close, so it stays closed even when
    // close throws.
    m_hFile = INVALID_HANDLE_VALUE;
    m_bCloseOnDelete = FALSE;
    ReleaseShare();
    // The name is copied for the exception because the member is emptied first.
    CString name = m_strFileName;
    m_strFileName.Empty();
    // EINTR from close is not reported, and close is not retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        CFileException::ThrowOsError(static_cast<LONG>(WinErrorFromErrno(errno)), name);
}

void CFile::Abort()
{
    int fd = Fd();
    // The same order as Close, but any error from close is dropped.
    m_hFile = INVALID_HANDLE_VALUE;
    m_bCloseOnDelete = FALSE;
    ReleaseShare();
    m_strFileName.Empty();
    if (fd >= 0)
        ::close(fd);
}

CString CFile::GetFileName() const
{
    // Taken from the full path, so a relative name given to Open still yields its last part.
    return NamePart(m_strFilePath);
}

CString CFile::GetFileTitle() const
{
    return TitlePart(GetFileName());
}

void CFile::SetFilePath(LPCTSTR path)
{
    // Only the names change; any open file stays as it is.
    m_strFileName = path;
    m_strFilePath = FullPath(path);
}

void CFile::Rename(LPCTSTR oldName, LPCTSTR newName)
{
    // The GetLastError value becomes the exception's cause, reported under the old name.
    if (!MoveFileA(oldName, newName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

void CFile::Remove(LPCTSTR fileName)
{
    if (!DeleteFileA(fileName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

// ---- CFileFind ----

BOOL CFileFind::FindFile(LPCTSTR name, DWORD /*unused*/)
{
    // Any earlier search is discarded first, so the entries belong to this pattern only.
    Close();
    // No pattern means everything in the current folder.
    CString pattern = FullPath(name && *name ? name : "*.*");
    int sep = std::max(pattern.ReverseFind('\\'), pattern.ReverseFind('/'));
    // The root keeps its trailing separator; GetFilePath appends names straight to it.
    m_root = pattern.Left(sep + 1);
    CString mask = pattern.Mid(sep + 1);
    if (mask == "*.*")
        mask = "*";  // the system's "everything", names without a dot included
    // A pattern ending in a separator has no name part and matches nothing.
    if (mask.IsEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    // An empty root stands for the current folder.
    std::string folder = MapPath(m_root.IsEmpty() ? "." : m_root.GetString());
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // A missing folder, or a path through a file, is reported as path not found; other errors
        // are translated with the folder.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : WinErrorFromErrno(errno, folder));
        return FALSE;
    }
    // A trailing '/' lets each entry's name be joined onto the folder for stat.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    while (dirent* e = ::readdir(dir)) {
        // The mask is applied to the raw directory names, "." and ".." included.
        if (!Matches(mask, e->d_name))
            continue;
        Entry entry;
        entry.name = e->d_name;
        struct stat st;
        // stat follows symbolic links; when it fails, the entry keeps its defaults: a file of
        // length 0 that is not read-only.
        if (::stat((folder + e->d_name).c_str(), &st) == 0) {
            entry.directory = S_ISDIR(st.st_mode);
            // Only files carry the read-only flag, and folders report length 0.
            entry.readOnly = !entry.directory && (st.st_mode & S_IWUSR) == 0;
            entry.length = entry.directory ? 0 : static_cast<ULONGLONG>(st.st_size);
        }
        m_entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // A stable order: "." and ".." first, then by name with letters folded.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        bool aDots = a.name == "." || a.name == "..";
        bool bDots = b.name == "." || b.name == "..";
        if (aDots != bDots)
            return aDots;
        // Names equal apart from case are ordered by exact comparison, so the order never depends
        // on readdir's.
        int c = a.name.CompareNoCase(b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    // Nothing matched: FALSE with the file-not-found error, and no entries to step through.
    if (m_entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // No entry is loaded yet; Current stays null until FindNextFile.
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    // Called again after the last match: nothing is loaded, and the search reports no more files.
    if (m_next >= m_entries.size()) {
        m_loaded = false;
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    // This loads entry m_next - 1. With two matches, the first call loads entry 0 and returns
    // TRUE, the second loads entry 1 and returns FALSE, and a third unloads and fails.
    ++m_next;
    m_loaded = true;
    return m_next < m_entries.size() ? TRUE : FALSE;
}

void CFileFind::Close()
{
    m_root.Empty();
    m_entries.clear();
    m_next = 0;
    m_loaded = false;
}

const CFileFind::Entry* CFileFind::Current() const
{
    // Null before the first FindNextFile and after the search runs out, so every getter then
    // returns an empty or false value.
    return m_loaded && m_next > 0 ? &m_entries[m_next - 1] : nullptr;
}

CString CFileFind::GetFileName() const
{
    const Entry* e = Current();
    return e ? e->name : CString();
}

CString CFileFind::GetFilePath() const
{
    const Entry* e = Current();
    return e ? m_root + e->name : CString();
}

CString CFileFind::GetFileTitle() const
{
    return TitlePart(GetFileName());
}

ULONGLONG CFileFind::GetLength() const
{
    const Entry* e = Current();
    return e ? e->length : 0;
}

BOOL CFileFind::IsDirectory() const
{
    const Entry* e = Current();
    return e && e->directory;
}

BOOL CFileFind::IsDots() const
{
    const Entry* e = Current();
    // Only folders named "." or ".." count.
    return e && e->directory && (e->name == "." || e->name == "..");
}

BOOL CFileFind::IsReadOnly() const
{
    const Entry* e = Current();
    return e && e->readOnly;
}

BOOL CFileFind::IsHidden() const
{
    const Entry* e = Current();
    // A name that starts with a dot is hidden, except the dots themselves.
    return e && e->name.GetLength() > 1 && e->name[0] == '.' && !IsDots();
}
