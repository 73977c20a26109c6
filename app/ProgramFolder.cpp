#include "app/ProgramFolder.h"

CString ProgramFolder()
{
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    CString path(module, static_cast<int>(length < sizeof module ? length : 0));
    const int slash = path.ReverseFind('\\');
    return slash < 0 ? CString(".") : path.Left(slash);
}

BOOL MakeSureFolderExists(const CString& folder)
{
    for (int at = 1; at <= folder.GetLength(); ++at) {
        if (at < folder.GetLength() && folder[at] != '\\' && folder[at] != '/')
            continue;
        const CString level = folder.Left(at);
        if (GetFileAttributesA(level) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryA(level, nullptr);
    }
    const DWORD attributes = GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
