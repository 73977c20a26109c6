/*
 * Supplies the text and reporting behind the framework's exception classes. Each subclass's
 * GetErrorMessage copies a fixed sentence through CopyErrorText into the caller's buffer, while
 * the base class has no text and returns FALSE. ReportError asks the virtual GetErrorMessage for
 * text and shows it with ApplicationName as caption. The throw helpers allocate with new, matching
 * the catch-by-pointer-and-Delete rule.
 */
#include "platform/framework/exception.h"

#include <algorithm>
#include <cstring>

namespace velor::framework {

BOOL CopyErrorText(const CString& text, LPTSTR error, UINT size, UINT* helpContext)
{
    if (helpContext)
        *helpContext = 0;
    if (!error || size == 0)
        return FALSE;
    // Leaves room for the terminator: with size 4 and "Invalid argument." only "Inv" is copied,
    // then a NUL at index 3.
    size_t n = std::min(static_cast<size_t>(text.GetLength()), static_cast<size_t>(size) - 1);
    std::memcpy(error, text.GetString(), n);
    error[n] = '\0';
    return TRUE;
}

CString ApplicationName()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    CString name(path);
    // ReverseFind gives -1 when there is no backslash, so Mid(0) keeps the whole name;
    // "C:\dir\app.exe" becomes "app.exe", then "app".
    name = name.Mid(name.ReverseFind('\\') + 1);
    int dot = name.ReverseFind('.');
    // A dot at index 0 (a name like ".cfg") is kept rather than yielding an empty name.
    return dot > 0 ? name.Left(dot) : name;
}

}  // namespace velor::framework

BOOL CException::GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (error && maxError > 0)
        error[0] = '\0';
    return FALSE;
}

int CException::ReportError(UINT type, UINT /*messageId*/) const
{
    char text[512];
    if (!GetErrorMessage(text, sizeof text))
        std::strcpy(text, "No error message is available.");
    // Adds the exclamation icon only when no icon bits are set, so a caller's own icon choice
    // survives.
    if ((type & 0xF0) == 0)
        type |= MB_ICONEXCLAMATION;
    return MessageBoxA(GetActiveWindow(), text, velor::framework::ApplicationName(), type);
}

BOOL CMemoryException::GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext) const
{
    return velor::framework::CopyErrorText("Out of memory.", error, maxError, helpContext);
}

BOOL CInvalidArgException::GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext) const
{
    return velor::framework::CopyErrorText("Invalid argument.", error, maxError, helpContext);
}

BOOL CNotSupportedException::GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext) const
{
    return velor::framework::CopyErrorText("This operation is not supported.", error, maxError,
                                           helpContext);
}

void AfxThrowMemoryException()
{
    throw new CMemoryException;
}

void AfxThrowInvalidArgException()
{
    throw new CInvalidArgException;
}

void AfxThrowNotSupportedException()
{
    throw new CNotSupportedException;
}
