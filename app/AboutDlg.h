// CAboutDlg: the modal skinned about box of the About command and of the system menu (template
// 100, bitmap 157 for every look). It draws the product, version and credit lines itself.
#pragma once

#include "GUIClasses/MyDialog.h"

#define IDD_ABOUTBOX 100

class CAboutDlg : public CMyDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;

    // The lines as drawn, top to bottom, in the font's code and display order.
    static CString ProductLine();
    static CString VersionLine();
    static CString CreditLine();

    void OnCancel() override;
    void DrawExtra(CDC* paintDC, CDC* memoryDC) override;
    CBitmap* GetBackgroundBitmap() override;
    CBitmap* GetHoverBitmap() override;
    CBitmap* GetPressedBitmap() override;
    CBitmap* GetGrayedBitmap() override;
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT commandId) override;
};

// Runs the about box modally over the parent.
void ShowAboutDialog(CWnd* parent);
