// The path mapping between the program's Windows-style paths and the file system.
//
// The program writes paths with '\' and may name drive C. When a path touches the file system,
// '\' becomes '/', and "C:\" (any case, either separator) becomes the folder drive_c beside the
// executable; the text of the path itself is never changed in the program's data. Paths the layer
// hands back to the program (the executable's path, the temporary folder, the current folder) are
// real paths shown with '\' in place of '/', so they map back to themselves.
#pragma once

#include "platform/win/wintypes.h"

#include <string>

namespace velor::platform {

// The file-system path for a path written by the program. A null path maps to "".
std::string MapPath(const char* path);

// A file-system path shown the program's way: '/' becomes '\'.
std::string ShowPath(const std::string& fsPath);

// The folder of the running executable, as a file-system path without a trailing '/'.
std::string ExecutableFolder();

// The Windows error number for an errno value. `fsPath` (mapped) tells a missing file (2) from a
// missing folder on the way to it (3); `isDirectory` makes EEXIST read as ERROR_ALREADY_EXISTS
// (183) instead of ERROR_FILE_EXISTS (80), as Windows reports them.
DWORD WinErrorFromErrno(int err, const std::string& fsPath = std::string(), bool isDirectory = false);

// Sets the thread's last error from errno as above and returns FALSE, for the BOOL functions.
BOOL FailFromErrno(int err, const std::string& fsPath = std::string(), bool isDirectory = false);

// Windows' read-only attribute is kept as the absence of the owner's write permission. It is
// checked by hand, since a process running as root would otherwise ignore it.
bool IsReadOnlyFile(const std::string& fsPath);

// Windows errors the layer produces that winbase.h does not name.
constexpr DWORD kErrorNotSameDevice = 17;
constexpr DWORD kErrorBufferOverflow = 111;
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorDirectory = 267;
constexpr DWORD kErrorMrMidNotFound = 317;
constexpr DWORD kErrorKeyDeleted = 1018;

}  // namespace velor::platform
