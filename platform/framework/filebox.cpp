/*
 * Builds, in code, a small modal dialog for choosing a file: labelled edits for the folder and the
 * name, plus OK and Cancel, laid out in a DialogTemplate the object owns. DoDataExchange moves
 * text between the edits and m_strFolder and m_strName. OnOK reads the edits, insists on a name
 * and, when asked to, confirms replacing an existing file; after IDOK, ChosenPath joins the two
 * into one system path.
 */
#include "platform/framework/filebox.h"

#include <unistd.h>

namespace {

// The control styles the box uses (the values of platform/controls, which this layer does not
// include).
constexpr DWORD kStaticLeft = 0x0000;
constexpr DWORD kPushButton = 0x0000;
constexpr DWORD kDefPushButton = 0x0001;
constexpr DWORD kEditAutoScroll = 0x0080;

velor::platform::DialogItem Item(int id, const char* className, const char* text, DWORD style, int x, int y,
                                 int cx, int cy)
{
    velor::platform::DialogItem item;
    item.id = id;
    item.className = className;
    item.text = text;
    // Every control is made visible on top of the style bits the caller gives.
    item.style = style | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

std::string CurrentFolder()
{
    char buffer[4096];
    // Falls back to "." when the current folder cannot be read, so the result is never empty.
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

}  // namespace

CLayerFileBox::CLayerFileBox(BOOL open, const std::string& folder, const std::string& name, CWnd* parent,
                             BOOL askReplace)
    : m_bAskReplace(askReplace)
{
    m_pParentWnd = parent;
    // The folder edit starts at the given folder or, when none is given, at the current one.
    m_strFolder = (folder.empty() ? CurrentFolder() : folder).c_str();
    m_strName = name.c_str();
    m_template.caption = open ? "Open" : "Save As";
    m_template.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    m_template.cx = 420;
    m_template.cy = 120;
    m_template.items = {
        Item(-1, "Static", "Folder:", kStaticLeft, 10, 14, 80, 18),
        Item(kFolderEdit, "Edit", "", WS_BORDER | WS_TABSTOP | kEditAutoScroll, 95, 10, 315, 24),
        Item(-1, "Static", "File name:", kStaticLeft, 10, 48, 80, 18),
        Item(kNameEdit, "Edit", "", WS_BORDER | WS_TABSTOP | kEditAutoScroll, 95, 44, 315, 24),
        Item(IDOK, "Button", "OK", WS_TABSTOP | kDefPushButton, 245, 82, 80, 28),
        Item(IDCANCEL, "Button", "Cancel", WS_TABSTOP | kPushButton, 330, 82, 80, 28),
    };
    // The dialog takes its layout from this member, which lives as long as the box.
    m_lpDialogTemplate = &m_template;
}

std::string CLayerFileBox::ChosenPath() const
{
    const std::string name = static_cast<LPCTSTR>(m_strName);
    // A name beginning with '/' is already a whole path, and the folder is ignored.
    if (!name.empty() && name[0] == '/')
        return name;
    std::string folder = static_cast<LPCTSTR>(m_strFolder);
    // A folder cleared in the box falls back to the current one; folder "/home/x" and name "a.txt"
    // give "/home/x/a.txt".
    if (folder.empty())
        folder = CurrentFolder();
    if (folder.back() != '/')
        folder += '/';
    return folder + name;
}

void CLayerFileBox::DoDataExchange(CDataExchange* dx)
{
    // Fills the edits when the box opens, and fills the members again when UpdateData(TRUE) is
    // called.
    DDX_Text(dx, kFolderEdit, m_strFolder);
    DDX_Text(dx, kNameEdit, m_strName);
}

BOOL CLayerFileBox::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The name is what a person changes most: it has the keyboard, wholly selected.
    if (HWND name = ::GetDlgItem(m_hWnd, kNameEdit)) {
        ::SetFocus(name);
        ::SendMessageA(name, 0x00B1 /* EM_SETSEL */, 0, -1);
    }
    // FALSE tells the dialog code that the focus was already set here.
    return FALSE;
}

void CLayerFileBox::OnOK()
{
    // The box stays open if the edits cannot be read back.
    if (!UpdateData(TRUE))
        return;
    // Without a name there is no file: the box stays for one.
    if (m_strName.IsEmpty()) {
        ::SetFocus(::GetDlgItem(m_hWnd, kNameEdit));
        return;
    }
    if (m_bAskReplace) {
        const std::string path = ChosenPath();
        // Only existence is tested; any answer but Yes keeps the box open for another name.
        if (access(path.c_str(), F_OK) == 0) {
            const std::string question = path + " already exists.\nDo you want to replace it?";
            if (::MessageBoxA(m_hWnd, question.c_str(), m_template.caption.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
                return;
        }
    }
    EndDialog(IDOK);
}
