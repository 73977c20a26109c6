// The error report file and the system-error box.
#include "GUIClasses/HelperFunctions.h"

#include "platform/win/paths.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

DWORD ResolveCode(int32_t code)
{
    return code == -1 ? GetLastError() : static_cast<DWORD>(code);
}

// The last component of the caller's source path: after the last '\' or '/', whichever comes
// later, so that "a\b/c" gives "c".
const char* LastPathComponent(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

// The report was written in text mode: every line feed reaches the file as CR LF, so the
// "\r\n" that ends each line becomes CR CR LF. Readers of old reports see the same bytes.
std::string WithTextModeLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

// Opens a new report file named after the local time. A report of the same second keeps the
// earlier one: the name gets "-1", "-2", ... before ".log" until a free name is found.
FILE* CreateReportFile(const CString& folder)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString stamp;
    stamp.Format("%04d%02d%02d-%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                 now.wMinute, now.wSecond);

    constexpr int kMaxSameSecond = 1000;
    for (int n = 0; n < kMaxSameSecond; ++n) {
        CString name = folder + stamp;
        if (n > 0)
            name.AppendFormat("-%d", n);
        name += ".log";
        FILE* file = std::fopen(velor::platform::MapPath(name).c_str(), "wbx");
        if (file != nullptr)
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

DWORD WriteErrorReport(const char* sourceFile, int32_t code, int line)
{
    const DWORD resolved = ResolveCode(code);

    char description[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, resolved,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT), description,
                                        sizeof description, nullptr);
    if (length == 0 || length >= sizeof description)
        description[0] = '\0';

    // Linux paths may be longer than MAX_PATH; a cut path would name another folder.
    char module[4096] = "";
    const DWORD moduleLength = GetModuleFileNameA(nullptr, module, sizeof module);
    if (moduleLength == 0 || moduleLength >= sizeof module)
        return resolved;
    CString folder(module, static_cast<int>(moduleLength));
    folder = folder.Left(folder.ReverseFind('\\') + 1) + "ErrorReport\\";
    CreateDirectoryA(folder, nullptr);  // an existing folder is fine

    FILE* file = CreateReportFile(folder);
    if (file == nullptr)
        return resolved;

    CString report = "Velor error report\r\n";
    report.AppendFormat("Error code : %08X.\r\n", static_cast<unsigned>(code));
    report.AppendFormat("Error location : %s(%d).\r\n",
                        LastPathComponent(sourceFile != nullptr ? sourceFile : ""), line);
    report.AppendFormat("Error Description : %s.\r\n", description);

    const std::string bytes = WithTextModeLineEnds(report.str());
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return resolved;
}

DWORD ShowSystemError(int32_t code)
{
    const DWORD resolved = ResolveCode(code);

    char* systemText = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, resolved, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<LPSTR>(&systemText), 0, nullptr);
    CString text = systemText != nullptr ? systemText : "";
    text += "\nError code: ";
    text += IntToString(code);

    CWinApp* app = AfxGetApp();
    HWND owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd()
                                                              : nullptr;
    MessageBoxA(owner, text, "Error", MB_ICONERROR);
    if (systemText != nullptr)
        LocalFree(systemText);
    return resolved;
}
