// The standard controls of the platform layer: static, button, edit and combo box, with the
// beep, the text clipboard and the scroll-bar state they rely on. Each control is a window class registered by RegisterControlClasses and driven by
// the standard messages; its notifications go to its parent. Message numbers are the standard
// ones, since the program's dialog templates and handlers name them.
#pragma once

#include "platform/input/inputlang.h"
#include "platform/input/vkeys.h"
#include "platform/win/winuser.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---- Window classes ----
#define WC_STATICA "Static"
#define WC_BUTTONA "Button"
#define WC_EDITA "Edit"
#define WC_COMBOBOXA "ComboBox"

// The virtual keys (platform/input/vkeys.h) and the keyboard layouts (platform/input/inputlang.h)
// come with the controls, as the program expects. GetKeyState (winuser.h): key messages reaching
// any control of the layer keep it up to date (the keyboard sends them to the focused window);
// velor::input::NoteKeyMessage does it for other windows.

// ---- Beep (MB_OK, MB_ICONHAND, ... of winuser.h; 0xFFFFFFFF the simple beep) ----
BOOL MessageBeep(UINT type);

// ---- Scroll bars: the state of a window's bars and of bar controls ("ScrollBar"). A window
// with WS_HSCROLL or WS_VSCROLL shows its bars as bar controls along its bottom and side edges,
// made and placed when its scroll state is set (see scrollbar.cpp). ----
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
// The position is kept within [nMin, nMax - nPage + 1] (or nMax with no page).
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);

// ---- Owner drawing ----
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_COMBOBOXEDIT 0x1000
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

// ---- Images for static controls and buttons ----
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1

// ---- Static ----
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_BITMAP 0x0000000EL
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// ---- Button ----
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_BITMAP 0x00000080L
#define BS_PUSHLIKE 0x00001000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5

// ---- Edit ----
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602
// The limit of an edit control that was never given one.
#define EDIT_DEFAULT_LIMIT 30000

// ---- Combo box ----
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9

namespace velor::controls {

// Registers every control class of the layer (idempotent; any thread).
void RegisterControlClasses();

// Every MessageBeep since the last ClearBeeps, oldest first (its type argument).
std::vector<UINT> Beeps();
void ClearBeeps();

// The text clipboard the edit controls cut to and paste from. It holds Unicode, as the system's
// clipboard does (UTF-16 here, with the program's CR LF line ends), and beside it the 8-bit text
// a control put there with the face whose code that text is in, so that a paste into a control
// of the same code gets those very bytes back.
//
// Each font face may have a code of its own: a codec between its 8-bit text and Unicode (the
// program gives its Persian face one). Every other face's text is Windows-1252, and a character
// that has no byte there pastes as '?'.
struct TextCodec {
    std::function<std::u16string(const std::string&)> toUnicode;
    std::function<std::string(const std::u16string&)> fromUnicode;
};
void SetFaceTextCodec(const std::string& face, TextCodec codec);  // empty functions: Windows-1252
// The codec of a face (Windows-1252 for a face without one), and the name it is kept under
// (empty for Windows-1252).
const TextCodec& FaceTextCodec(const std::string& face, std::string* key = nullptr);

// A backend that has a system clipboard (SDL2) installs itself here, trading UTF-8 text with LF
// line ends; without one the clipboard lives in the process.
struct ClipboardBackend {
    std::function<void(const std::string& utf8)> set;
    std::function<bool(std::string* utf8)> get;
};
void SetClipboardBackend(ClipboardBackend backend);  // empty functions: in-process
// 8-bit text in the code of `face` (Windows-1252 when it has none).
void SetClipboardText(const std::string& text, const std::string& face = {});
// The same with the Unicode text other programs get given by the caller, when it knows more of
// the text than the face's codec can tell from the bytes (a paste into a control of that face
// still gets the bytes back).
void SetClipboardText(const std::string& text, const std::string& face, const std::u16string& unicode);
// False when the clipboard holds no text.
bool GetClipboardText(std::string* text, const std::string& face = {});
void SetClipboardUnicode(const std::u16string& text);
bool GetClipboardUnicode(std::u16string* text);
void ClearClipboard();

// UTF-8 and UTF-16 (a broken UTF-8 sequence gives U+FFFD, a lone surrogate too).
std::u16string Utf16FromUtf8(const std::string& utf8);
std::string Utf8FromUtf16(const std::u16string& text);
// The character at `i` of UTF-16 text, `i` moved past it: a surrogate pair is one character, a
// lone surrogate U+FFFD.
char32_t NextUtf16Char(std::u16string_view text, size_t& i);

// The bar control that shows a window's standard bar (SB_HORZ or SB_VERT); null when it has none.
HWND GetStandardScrollBar(HWND hwnd, int bar);
// Drops the scroll state of a window that is going away (the controls drop their own).
void ForgetWindowScrollBars(HWND hwnd);

// What an edit control holds, for tests.
struct EditState {
    std::string text;
    int selStart = 0;      // the lower end of the selection
    int selEnd = 0;        // the upper end
    int caret = 0;         // the end the caret is at
    int limit = 0;
    bool readOnly = false;
    bool modified = false;
    bool canUndo = false;
    bool focused = false;
    int firstVisibleLine = 0;
    int scrollX = 0;       // pixels of a single-line control scrolled out at the left
    POINT caretPos{0, 0};  // client position of the caret
};
bool GetEditState(HWND edit, EditState& state);

// What a combo box holds, for tests.
struct ComboState {
    std::vector<std::string> items;
    std::vector<LPARAM> data;
    int curSel = -1;
    bool dropped = false;
    HWND list = nullptr;  // the drop-down list window while dropped
};
bool GetComboState(HWND combo, ComboState& state);

}  // namespace velor::controls
