#include "platform/win/paths.h"
#include "platform/win/winbase.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The executable is the only module; its handle is the address of this tag.
char g_exeModuleTag;

HMODULE ExeModule()
{
    return reinterpret_cast<HMODULE>(&g_exeModuleTag);
}

std::string ExePath()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name)
{
    if (!name)
        return ExeModule();
    // The executable's own name answers, with or without the ".exe" the program may add.
    std::string exe = ExePath();
    std::string base = exe.substr(exe.rfind('/') + 1);
    std::string asked(name);
    size_t sep = asked.find_last_of("\\/");
    if (sep != std::string::npos)
        asked.erase(0, sep + 1);
    if (SameNameNoCase(asked, base) || SameNameNoCase(asked, base + ".exe"))
        return ExeModule();
    SetLastError(velor::platform::kErrorModNotFound);
    return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    if (module && module != ExeModule()) {
        SetLastError(velor::platform::kErrorModNotFound);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::string shown = velor::platform::ShowPath(ExePath());
    if (shown.size() + 1 > size) {
        // Like the system: cut to the buffer, terminated, and say so.
        std::memcpy(buffer, shown.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, shown.c_str(), shown.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(shown.size());
}
