// CCameraSettingsDlg: the camera's adjustable settings (CWebCam::ShowPropertyPage), a skinned
// modal dialog with one slider per setting the camera offers (brightness, contrast and the like
// of a V4L2 camera; the pattern's speed of the synthetic one), "Defaults" and "Close". A slider
// changes the camera at once. The template and the skin are made in code for the settings found.
#pragma once

#include "GUIClasses/MyDialog.h"
#include "platform/capture/capture.h"
#include "platform/res/resource.h"

#include <vector>

#define ID_CAMERA_DEFAULTS 33090
#define IDC_CAMERA_SETTING_FIRST 2300  // slider i is IDC_CAMERA_SETTING_FIRST + i, its label + 100

class CCameraSettingsDlg : public CMyDialog {
public:
    CCameraSettingsDlg(velor::platform::CaptureSession* session, const char* deviceName, CWnd* parent);
    ~CCameraSettingsDlg() override;

    BOOL OnInitDialog() override;
    CBitmap* GetBackgroundBitmap() override { return &m_skin[0]; }
    CBitmap* GetHoverBitmap() override { return &m_skin[1]; }
    CBitmap* GetPressedBitmap() override { return &m_skin[2]; }
    CBitmap* GetGrayedBitmap() override { return &m_skin[3]; }
    void LayoutSkin() override;
    BOOL IsCommandEnabled(UINT) override { return TRUE; }

    const std::vector<velor::platform::CaptureControl>& Settings() const { return m_controls; }
    static RECT DefaultsButton(int height);
    static RECT CloseButton(int height);

protected:
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* bar);
    afx_msg void OnDefaults();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void DrawSkin(CBitmap& bitmap, COLORREF buttonFace);

    velor::platform::CaptureSession* m_pSession;
    std::vector<velor::platform::CaptureControl> m_controls;
    velor::platform::DialogTemplate m_template;
    CString m_strTitle;
    CBitmap m_skin[4];  // background, hover, pressed, grayed
    int m_nWidth = 0;
    int m_nHeight = 0;
};
