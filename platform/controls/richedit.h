// The rich edit control: the subset the program uses. It is the edit control with a background
// colour, an event mask (EN_CHANGE reaches the parent only with ENM_CHANGE) and a character
// format for the whole text (face, size, colour). Classes "RICHEDIT" and "RichEdit20A".
#pragma once

#include "platform/controls/controls.h"

#define RICHEDIT_CLASS10A "RICHEDIT"
#define RICHEDIT_CLASSA "RichEdit20A"

#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)

#define ENM_NONE 0x00000000
#define ENM_CHANGE 0x00000001
#define ENM_UPDATE 0x00000002
#define ENM_SELCHANGE 0x00080000

#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_ALL 0x0004

#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_SIZE 0x80000000
#define CFM_COLOR 0x40000000
#define CFM_FACE 0x20000000
#define CFM_CHARSET 0x08000000
#define CFE_BOLD 0x0001
#define CFE_ITALIC 0x0002
#define CFE_AUTOCOLOR 0x40000000

struct CHARRANGE {
    LONG cpMin;
    LONG cpMax;
};

struct CHARFORMATA {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;  // twips
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char szFaceName[32];
};
typedef CHARFORMATA CHARFORMAT;

namespace velor::controls {

struct RichEditState {
    COLORREF background = 0;
    DWORD eventMask = 0;
    std::string face;
    LONG heightTwips = 0;
    COLORREF textColor = 0;
    bool bold = false;
};
bool GetRichEditState(HWND rich, RichEditState& state);

}  // namespace velor::controls
