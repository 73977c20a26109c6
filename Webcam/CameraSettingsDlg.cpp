/*
 * Builds a settings dialog for a capture session at run time, with one labelled horizontal slider
 * per control the session reports, laid out in an in-memory template over a painted gradient skin.
 * The constructor copies the session's control list and sizes the window from its count.
 * OnInitDialog paints four skin bitmaps, differing only in button face colour, and loads each
 * slider's range and current value before the base dialog set-up runs. Moving a slider sends the
 * new value to the session, and Defaults sends every control's default. The local copy of a value
 * changes only when the session accepts it.
 */
#include "Webcam/CameraSettingsDlg.h"

#include "platform/controls/commctrl.h"
#include "platform/controls/controls.h"

namespace {

// The layout is a title strip of kTop, one kRow per control, and a button strip of kBottom.
// Example: three controls give 36 + 90 + 48 = 174.
constexpr int kWidth = 320;
constexpr int kTop = 36;
constexpr int kRow = 30;
constexpr int kBottom = 48;
constexpr COLORREF kTop1 = RGB(44, 62, 96);
constexpr COLORREF kBottom1 = RGB(18, 26, 44);
constexpr COLORREF kText = RGB(236, 240, 248);

// Widens an 8-bit channel to the 16-bit form TRIVERTEX takes, e.g. 255 becomes 0xFF00.
COLOR16 Channel(BYTE c) { return static_cast<COLOR16>(c << 8); }

}  // namespace

BEGIN_MESSAGE_MAP(CCameraSettingsDlg, CMyDialog)
    ON_WM_HSCROLL()
    ON_COMMAND(ID_CAMERA_DEFAULTS, &CCameraSettingsDlg::OnDefaults)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

RECT CCameraSettingsDlg::DefaultsButton(int height) { return RECT{12, height - 38, 102, height - 12}; }
// Both buttons are 26 high and 12 from the bottom edge. LayoutSkin places the live buttons on the
// same rectangles that DrawSkin paints.
RECT CCameraSettingsDlg::CloseButton(int height) { return RECT{kWidth - 102, height - 38, kWidth - 12, height - 12}; }

// A null session leaves the control list empty. With no controls, one row is still reserved for
// the "no settings" text, giving a height of 114.
CCameraSettingsDlg::CCameraSettingsDlg(velor::platform::CaptureSession* session, const char* deviceName, CWnd* parent)
    : CMyDialog(0, parent), m_pSession(session), m_controls(session ? session->Controls() : decltype(m_controls){})
{
    m_strTitle = CString(deviceName && *deviceName ? deviceName : "Camera") + " settings";
    m_nWidth = kWidth;
    m_nHeight = kTop + kRow * static_cast<int>(m_controls.empty() ? 1 : m_controls.size()) + kBottom;
    m_template.caption = static_cast<LPCSTR>(m_strTitle);
    m_template.style = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
    m_template.cx = m_nWidth;
    m_template.cy = m_nHeight;
    m_template.fontFace = "Tahoma";
    m_template.fontSize = 8;
    for (size_t i = 0; i < m_controls.size(); ++i) {
        const int y = kTop + kRow * static_cast<int>(i);
        velor::platform::DialogItem label;
        // Labels take ids 100 above the sliders, so a slider's id minus IDC_CAMERA_SETTING_FIRST
        // is its control index.
        label.id = IDC_CAMERA_SETTING_FIRST + 100 + static_cast<int>(i);
        label.className = "Static";
        label.text = m_controls[i].name;
        label.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
        label.x = 12;
        label.y = y + 6;
        label.cx = 100;
        label.cy = 16;
        m_template.items.push_back(label);
        velor::platform::DialogItem slider;
        slider.id = IDC_CAMERA_SETTING_FIRST + static_cast<int>(i);
        slider.className = TRACKBAR_CLASSA;
        slider.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ;
        slider.x = 116;
        slider.y = y;
        slider.cx = kWidth - 128;
        slider.cy = 26;
        m_template.items.push_back(slider);
    }
    // The dialog is created from this in-memory template instead of a resource.
    m_lpDialogTemplate = &m_template;
    velor::controls::RegisterControlClasses();
}

CCameraSettingsDlg::~CCameraSettingsDlg() = default;

// Paints the whole dialog background into a new bitmap of the dialog's size: the gradient, the
// title, the empty-list text and both button faces. The bitmap's previous object is deleted and
// the new one attached to it.
void CCameraSettingsDlg::DrawSkin(CBitmap& bitmap, COLORREF buttonFace)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bits = ::CreateCompatibleBitmap(screen, m_nWidth, m_nHeight);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bits);
    TRIVERTEX v[2] = {{0, 0, Channel(GetRValue(kTop1)), Channel(GetGValue(kTop1)), Channel(GetBValue(kTop1)), 0},
                      {m_nWidth, m_nHeight, Channel(GetRValue(kBottom1)), Channel(GetGValue(kBottom1)),
                       Channel(GetBValue(kBottom1)), 0}};
    // Vertex 0 is the top-left corner and vertex 1 the bottom-right corner, so the gradient spans
    // the whole bitmap.
    GRADIENT_RECT gr{0, 1};
    ::GradientFill(dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, kText);
    // A negative height asks for a character height of 13 units.
    HFONT font = ::CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    RECT title{12, 8, m_nWidth - 12, 28};
    ::DrawTextA(dc, m_strTitle, -1, &title, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    if (m_controls.empty()) {
        RECT none{12, kTop, m_nWidth - 12, kTop + kRow};
        ::DrawTextA(dc, "This camera has no settings to change.", -1, &none, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    }
    HBRUSH face = ::CreateSolidBrush(buttonFace);
    for (const auto& [rect, text] : {std::pair{DefaultsButton(m_nHeight), "Defaults"}, std::pair{CloseButton(m_nHeight), "Close"}}) {
        RECT r = rect;
        ::FillRect(dc, &r, face);
        ::DrawTextA(dc, text, -1, &r, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    }
    ::DeleteObject(face);
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    bitmap.DeleteObject();
    bitmap.Attach(bits);
}

BOOL CCameraSettingsDlg::OnInitDialog()
{
    DrawSkin(m_skin[0], RGB(70, 92, 132));
    DrawSkin(m_skin[1], RGB(96, 124, 176));
    DrawSkin(m_skin[2], RGB(40, 56, 86));
    DrawSkin(m_skin[3], RGB(90, 90, 90));
    for (size_t i = 0; i < m_controls.size(); ++i) {
        HWND slider = ::GetDlgItem(m_hWnd, IDC_CAMERA_SETTING_FIRST + static_cast<int>(i));
        ::SendMessageA(slider, TBM_SETRANGEMIN, FALSE, m_controls[i].minimum);
        ::SendMessageA(slider, TBM_SETRANGEMAX, FALSE, m_controls[i].maximum);
        ::SendMessageA(slider, TBM_SETPOS, TRUE, m_controls[i].value);
    }
    CMyDialog::OnInitDialog();
    return TRUE;
}

// Close sends IDCANCEL, so it ends the dialog like the system close box.
void CCameraSettingsDlg::LayoutSkin()
{
    AddSkinButton(ID_CAMERA_DEFAULTS, FALSE, DefaultsButton(m_nHeight), FALSE, TRUE, FALSE, 0, "Defaults");
    AddSkinButton(IDCANCEL, FALSE, CloseButton(m_nHeight), FALSE, TRUE, FALSE, 0, "Close");
    m_clrControlBack = RGB(31, 44, 70);
}

// Keeps the base brush but forces light text on every control.
HBRUSH CCameraSettingsDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
{
    HBRUSH brush = CMyDialog::OnCtlColor(dc, wnd, ctlColor);
    if (dc)
        dc->SetTextColor(kText);  // the labels stand on the dark skin
    return brush;
}

// Scroll messages from bars outside the slider id range are ignored. The stored value follows the
// slider only when the session accepts the new setting.
void CCameraSettingsDlg::OnHScroll(UINT, UINT, CWnd* bar)
{
    if (!bar || !m_pSession)
        return;
    const int index = ::GetDlgCtrlID(bar->m_hWnd) - IDC_CAMERA_SETTING_FIRST;
    if (index < 0 || index >= static_cast<int>(m_controls.size()))
        return;
    const int pos = static_cast<int>(::SendMessageA(bar->m_hWnd, TBM_GETPOS, 0, 0));
    if (m_pSession->SetControl(m_controls[index].id, pos))
        m_controls[index].value = pos;
}

// Each slider is set back to its stored value, so a default the session rejects leaves the slider
// showing the last accepted setting.
void CCameraSettingsDlg::OnDefaults()
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        if (m_pSession && m_pSession->SetControl(m_controls[i].id, m_controls[i].defaultValue))
            m_controls[i].value = m_controls[i].defaultValue;
        ::SendMessageA(::GetDlgItem(m_hWnd, IDC_CAMERA_SETTING_FIRST + static_cast<int>(i)), TBM_SETPOS, TRUE,
                       m_controls[i].value);
    }
}
