// CException and its kin. As in the framework, exceptions are thrown by pointer and the catcher
// deletes them:
//
//     try { file.Write(data, n); }
//     catch (CException* e) { e->ReportError(); e->Delete(); }
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/windows.h"

class CException {
public:
    CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;
    virtual ~CException() = default;

    // Frees an exception caught by pointer.
    void Delete() { delete this; }

    // Copies the error's text (cut to fit, always terminated) into `error`. FALSE when the
    // exception has no text; `helpContext`, when given, receives 0.
    virtual BOOL GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext = nullptr) const;

    // Shows the error's text in a message box owned by the active window, with the
    // application's name as caption; an exclamation icon when `type` names none. Returns the
    // box's answer.
    virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;
};

// Out of memory.
class CMemoryException : public CException {
public:
    BOOL GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
};

// A bad argument: an index out of range in a container, a position that belongs to nothing.
class CInvalidArgException : public CException {
public:
    BOOL GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
};

// An operation this object does not offer.
class CNotSupportedException : public CException {
public:
    BOOL GetErrorMessage(LPTSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowNotSupportedException();

namespace velor::framework {
// Copies `text` into a caller's buffer of `size` bytes, cut to fit and terminated.
BOOL CopyErrorText(const CString& text, LPTSTR error, UINT size, UINT* helpContext);
// The application's name: the executable's name without its extension.
CString ApplicationName();
}  // namespace velor::framework
