// Common controls of the platform layer. So far: the notification header and the tooltip
// control ("tooltips_class32"), with its state inspectable by tests.
#pragma once

#include "platform/win/winuser.h"

#include <string>
#include <vector>

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
typedef NMHDR* LPNMHDR;

// ---- Tooltips ----
#define TOOLTIPS_CLASSA "tooltips_class32"
#define TOOLTIPS_CLASS TOOLTIPS_CLASSA

#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02

#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_SUBCLASS 0x0010

#define LPSTR_TEXTCALLBACKA ((LPSTR)(LONG_PTR)-1)

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_NEWTOOLRECTA (WM_USER + 6)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLINFOA (WM_USER + 8)
#define TTM_UPDATETIPTEXTA (WM_USER + 12)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_POP (WM_USER + 28)

#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTN_FIRST (0U - 520U)
#define TTN_GETDISPINFOA (TTN_FIRST - 0)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)

// cbSize is a version tag, as the program sets it (the size of the 32-bit structure with
// lParam); the control reads the whole structure whatever the tag says, since ours always
// holds every field.
#define TTTOOLINFOA_V1_SIZE 40
#define TTTOOLINFOA_V2_SIZE 44
struct TOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
typedef TOOLINFOA* LPTOOLINFOA;
typedef TOOLINFOA TOOLINFO;

struct NMTTDISPINFOA {
    NMHDR hdr;
    LPSTR lpszText;
    char szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
typedef NMTTDISPINFOA* LPNMTTDISPINFOA;
typedef NMTTDISPINFOA TOOLTIPTEXTA;

namespace velor::controls {

// Registers the control's window class (done by the first call; idempotent).
void RegisterTooltipClass();

// What a tooltip window holds, for tests.
struct TooltipTool {
    HWND hwnd;
    UINT_PTR id;
    RECT rect;
    UINT flags;
    std::string text;  // empty with callback set for LPSTR_TEXTCALLBACK
    bool callback;
    LPARAM lParam;
};
struct TooltipState {
    std::vector<TooltipTool> tools;
    bool active = true;
    int hoverTool = -1;  // index of the tool under the last relayed mouse position
    bool shown = false;
    std::string shownText;
};
bool GetTooltipState(HWND tooltip, TooltipState& state);

}  // namespace velor::controls
