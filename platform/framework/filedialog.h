// CFileDialog: the open and save file boxes. DoModal asks the desktop's file chooser (zenity or
// kdialog, started with an argument vector, never through a shell); where none can be started
// (or it fails before it asks), the layer's own box asks instead (filebox.h), so a person is
// always asked. Tests script the answer instead (SetFileDialogHandler), as they do message
// boxes, or answer the layer's box through its controls.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/windows.h"

#include <functional>

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000

class CWnd;

typedef struct {
    DWORD Flags;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    LPCSTR lpstrDefExt;
} OPENFILENAMEA;

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt = nullptr, LPCTSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;

    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_strPathName; }
    CString GetFileName() const;
    CString GetFileExt() const;

    OPENFILENAMEA m_ofn{};
    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFilter;  // "text|pattern|text|pattern||"
    CWnd* m_pParentWnd;

    // What a box shows: open or save, the initial folder, the filter, the flags and the proposed
    // file name. The
    // handler answers with the chosen path, or an empty string for Cancel.
    struct Shown {
        BOOL open;
        CString initialDir;
        CString filter;
        CString defaultExt;
        DWORD flags;
        CString fileName;
    };
    using Handler = std::function<CString(const Shown&)>;
    static void SetFileDialogHandler(Handler handler);

private:
    CString m_strPathName;
    CString m_strInitialDir;
};
