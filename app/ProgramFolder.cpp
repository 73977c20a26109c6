/*
 * Finds the folder that holds the running executable, creates a folder path one level at a time,
 * and builds the text shown when a file cannot be written. UnwritableFileText takes the path as
 * velor::platform::MapPath returns it and passes it through BrokenPath, which breaks it into
 * lines. It then adds the system's message for the error code. MakeSureFolderExists leaves its
 * reason in the thread's last error, so that code can be passed on to UnwritableFileText.
 */
#include "app/ProgramFolder.h"

#include "platform/win/paths.h"

namespace {
constexpr DWORD kErrorDirectory = 267;  // ERROR_DIRECTORY: a file where a folder should be

// The boxes wrap their text at blanks only, and a path has none: it is broken into lines after
// its separators (a longer component wherever it must), so that it shows whole.
constexpr size_t kPathLineWidth = 40;

// Each piece runs up to and including a '/', and a line is flushed before a piece that would push
// it past 40. For example, a 31-character first piece and a 13-character second piece make 44, so
// the second starts a new line. A 95-character component with no '/' is cut into 40 and 40,
// leaving 15 that stay on the open line. The !line.empty() test keeps an empty first line from
// being written.
std::string BrokenPath(const std::string& path)
{
    std::string out, line;
    for (size_t at = 0; at < path.size();) {
        const size_t slash = path.find('/', at);
        std::string piece = path.substr(at, slash == std::string::npos ? std::string::npos : slash + 1 - at);
        at += piece.size();
        if (!line.empty() && line.size() + piece.size() > kPathLineWidth) {
            out += line + "\n";
            line.clear();
        }
        while (piece.size() > kPathLineWidth) {
            out += piece.substr(0, kPathLineWidth) + "\n";
            piece.erase(0, kPathLineWidth);
        }
        line += piece;
    }
    return out + line;
}
}  // namespace

CString ProgramFolder()
{
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    // When the name fills the buffer, GetModuleFileNameA returns the full size and the name may be
    // cut short. The length then counts as 0, the empty path has no '\', and "." is returned.
    CString path(module, static_cast<int>(length < sizeof module ? length : 0));
    const int slash = path.ReverseFind('\\');
    return slash < 0 ? CString(".") : path.Left(slash);
}

BOOL MakeSureFolderExists(const CString& folder)
{
    DWORD failure = ERROR_SUCCESS;
    // Each prefix that ends just before a separator, and then the whole string, is checked in
    // turn. For "C:\a\b" these are "C:", "C:\a" and "C:\a\b". Only the first creation failure is
    // kept.
    for (int at = 1; at <= folder.GetLength(); ++at) {
        if (at < folder.GetLength() && folder[at] != '\\' && folder[at] != '/')
            continue;
        const CString level = folder.Left(at);
        if (GetFileAttributesA(level) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(level, nullptr) &&
            failure == ERROR_SUCCESS)
            failure = GetLastError();
    }
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return TRUE;
    if (attributes != INVALID_FILE_ATTRIBUTES)
        failure = kErrorDirectory;
    else if (failure == ERROR_SUCCESS)
        failure = GetLastError();
    SetLastError(failure);
    return FALSE;
}

CString UnwritableFileText(const CString& path, DWORD error)
{
    char* reason = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<LPSTR>(&reason), 0, nullptr);
    CString because = reason ? reason : "";
    if (reason)
        LocalFree(reason);
    // System messages end in a line break. If the code has no message, the fallback gives the
    // number instead.
    because.TrimRight();
    if (because.IsEmpty())
        because.Format("System error %lu.", static_cast<unsigned long>(error));
    CString text = "This file could not be written:\n";
    text += BrokenPath(velor::platform::MapPath(path)).c_str();
    text += "\n";
    text += because;
    return text;
}
