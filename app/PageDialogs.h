// The two skinned windows that show a page in the HTML view: the help window (`CHelpDialog`,
// template 106, the help page beside the executable) and the daily start page (`CPalvornDlg`,
// template 196, the web page of the current server). Both are modeless, held by the main window,
// and destroyed by Cancel (the close box, Escape, sign-out): the next Help command or the next
// day's sign-in makes a new window.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/WebBrowser2.h"

#define IDD_HELP_DIALOG 106
#define IDB_HELP_BACKGROUND 220
#define IDC_HELP_VIEW 1025
#define IDD_PALVORN_DIALOG 196
#define IDB_PALVORN_BACKGROUND 195
#define IDC_PALVORN_VIEW 1029

// The help page, "%s" the program's folder.
#define HELP_PAGE_PATH "%s\\Help\\WEL_COME.HTM"
// The help window's result when its page is missing.
#define HELP_RESULT_PAGE_MISSING 3

// What the two windows share: one background bitmap per class, the minimise and close boxes,
// the page view in its frame, and Cancel destroying the window.
class CPageDialog : public CMyDialog {
public:
    CBitmap* GetHoverBitmap() override { return nullptr; }
    CBitmap* GetPressedBitmap() override { return nullptr; }
    CBitmap* GetGrayedBitmap() override { return nullptr; }
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT) override { return TRUE; }
    void OnCancel() override;

    CWebBrowser2 m_View;

protected:
    CPageDialog(UINT templateId, UINT viewId) : CMyDialog(templateId, nullptr), m_nViewId(viewId) {}
    // Makes the view in the skin's page frame.
    BOOL CreateView();

private:
    UINT m_nViewId;
};

class CHelpDialog : public CPageDialog {
public:
    CHelpDialog();
    ~CHelpDialog() override;

    BOOL OnInitDialog() override;
    CBitmap* GetBackgroundBitmap() override;

    // The page could not be shown: the box was shown and the window ended with
    // HELP_RESULT_PAGE_MISSING; whoever made it destroys it, so that the next Help command
    // looks for the file again.
    BOOL IsPageMissing() const { return m_bPageMissing; }
    CString m_strPagePath;

private:
    BOOL m_bPageMissing = FALSE;
};

class CPalvornDlg : public CPageDialog {
public:
    CPalvornDlg();
    ~CPalvornDlg() override;

    BOOL OnInitDialog() override;
    CBitmap* GetBackgroundBitmap() override;

    // The address the window asked for.
    std::string m_strAddress;
};
