// CFileProgressDlg: the small skinned window a file link shows while it runs: which way the
// files go, the current file's path, a bar for the current file and one for the whole list,
// and the buttons that cancel the transfer. The link makes it (Listen, Connect) and destroys it
// (Disconnect); it hears the link's messages through its window.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "GUIClasses/UltraProgressCtrl.h"

class CFileConnector;

#define IDD_FILE_PROGRESS 189
#define IDC_FILE_PROGRESS_CURRENT 1011
#define IDC_FILE_PROGRESS_LIST 1012
#define IDB_FILE_PROGRESS_HOVER 235
#define IDB_FILE_PROGRESS_PRESSED 236
#define IDB_FILE_PROGRESS_BACKGROUND 237
#define IDB_FILE_PROGRESS_DIRECTION 238

class CFileProgressDlg : public CMyDialog {
public:
    explicit CFileProgressDlg(CFileConnector* connector);
    ~CFileProgressDlg() override;

    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    CBitmap* GetDisabledBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;

    // The direction picture chosen at the start: its rows in bitmap 238, empty for none.
    RECT GetPictureSource() const { return m_rcPicture; }
    // Live windows of this class (they share the skin bitmaps).
    static int LiveCount();
    // OnInitDialog ran: from then on the window deletes itself when it is destroyed.
    BOOL WasInitialised() const { return m_bCreated; }

    CUltraProgressCtrl m_ListProgress;  // control 1012, the whole list
    CUltraProgressCtrl m_FileProgress;  // control 1011, the current file

protected:
    afx_msg void OnDestroy();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    CFileConnector* m_pConnector;
    CBitmap m_bmDirection;
    RECT m_rcPicture{0, 0, 0, 0};
    int m_nFileCount = 0;
    BOOL m_bCreated = FALSE;  // the window exists: PostNcDestroy deletes the object
};

// Makes and shows the progress window of a link, owned by the link's owner window; null when it
// cannot be made. DestroyFileProgressWindow ends one (the object deletes itself).
CWnd* CreateFileProgressWindow(CFileConnector& connector);
void DestroyFileProgressWindow(CWnd* window);
