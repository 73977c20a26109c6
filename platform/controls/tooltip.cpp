// The tooltip control: tools registered by window and id with a rectangle and a text (or a
// text callback through TTN_GETDISPINFO); the owner relays mouse messages to it, and the tip of
// the tool under the pointer shows after the initial delay, near the pointer, until the pointer
// leaves the tool or a button is pressed.
#include "platform/controls/commctrl.h"

#include "platform/controls/internal.h"

#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/winbase.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace velor::controls {

namespace {

// Timer ids on the tooltip window. kShowTimer ends the initial delay and shows the tip; kPopTimer
// ends the auto-pop time and hides it.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;

// One record per tooltip window. Both delays are in milliseconds and change through
// TTM_SETDELAYTIME.
struct Tooltip {
    TooltipState state;
    UINT initialDelay = 500;
    UINT autoPop = 5000;
    HFONT font = nullptr;  // WM_SETFONT's; the GUI font without one
};

std::mutex& Mutex()
{
    static std::mutex m;
    return m;
}

// The map is heap-allocated and not destroyed at exit, so a tooltip message arriving during static
// destruction still finds a valid map.
std::map<HWND, std::shared_ptr<Tooltip>>& Tips()
{
    static auto* tips = new std::map<HWND, std::shared_ptr<Tooltip>>;
    return *tips;
}

// Returns a shared_ptr copy, so the record outlives an erase by WM_NCDESTROY while a handler still
// uses it. The mutex is held only for the lookup and never across a SendMessage.
std::shared_ptr<Tooltip> Get(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = Tips().find(hwnd);
    return it == Tips().end() ? nullptr : it->second;
}

bool InRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Linear search on the (window, id) pair, which is the key of every tool message. Returns the
// index, or -1 when the pair is absent.
int FindTool(const TooltipState& s, HWND hwnd, UINT_PTR id)
{
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].hwnd == hwnd && s.tools[i].id == id)
            return int(i);
    return -1;
}

// The text copy stops at 1024 characters. Pointer values below 0x10000 are never read as strings,
// so they leave the text empty. LPSTR_TEXTCALLBACKA is checked first, so it marks the tool as a
// callback instead.
TooltipTool FromInfo(const TOOLINFOA& ti)
{
    TooltipTool t{ti.hwnd, ti.uId, ti.rect, ti.uFlags, {}, false, ti.lParam};
    if (ti.lpszText == LPSTR_TEXTCALLBACKA)
        t.callback = true;
    else if (ti.lpszText && reinterpret_cast<uintptr_t>(ti.lpszText) >= 0x10000)
        t.text.assign(ti.lpszText, strnlen(ti.lpszText, 1024));
    return t;
}

// The text of a tool: its own, or the owner's answer to TTN_GETDISPINFO.
std::string TextOf(HWND tooltip, const TooltipTool& t)
{
    if (!t.callback)
        return t.text;
    // The owner may write into szText or point lpszText at its own string. Small values and null
    // give an empty text, which makes Show display nothing.
    NMTTDISPINFOA info{};
    info.hdr = NMHDR{tooltip, t.id, TTN_GETDISPINFOA};
    info.lpszText = info.szText;
    info.uFlags = t.flags;
    info.lParam = t.lParam;
    SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
    if (!info.lpszText || reinterpret_cast<uintptr_t>(info.lpszText) < 0x10000)
        return {};
    if (info.lpszText == info.szText)
        return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
    return std::string(info.lpszText, strnlen(info.lpszText, 1024));
}

// Both timers are killed even when nothing is shown, so a pending show is cancelled as well.
void Pop(HWND hwnd, Tooltip& tip)
{
    KillTimer(hwnd, kShowTimer);
    KillTimer(hwnd, kPopTimer);
    if (tip.state.shown) {
        tip.state.shown = false;
        tip.state.shownText.clear();
        ShowWindow(hwnd, SW_HIDE);
    }
}

void Show(HWND hwnd, Tooltip& tip)
{
    // Killing the show timer first makes it fire once per hover. The hover index is re-checked
    // against the tool count because tools may have been deleted since the timer was set.
    KillTimer(hwnd, kShowTimer);
    if (!tip.state.active || tip.state.hoverTool < 0 || tip.state.hoverTool >= int(tip.state.tools.size()))
        return;
    // A copy, because TextOf sends WM_NOTIFY, and the owner's handler may add or delete tools and
    // move the vector's storage.
    TooltipTool tool = tip.state.tools[size_t(tip.state.hoverTool)];
    std::string text = TextOf(hwnd, tool);
    if (text.empty())
        return;
    auto again = Get(hwnd);  // the owner's answer may have changed the tools
    if (!again)
        return;
    // tip stays valid after the owner's answer because the caller holds a shared_ptr to it;
    // `again` only confirms the window is still registered.
    tip.state.shown = true;
    tip.state.shownText = text;
    HDC dc = GetDC(hwnd);
    // The text is measured in the same font WM_PAINT uses, so the window is the text's size plus 4
    // pixels on each side and 2 above and below.
    HGDIOBJ old = SelectObject(dc, detail::ControlFont(tip.font));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    POINT at;
    GetCursorPos(&at);
    // GetCursorPos gives screen coordinates, so the tip goes 12 pixels right of and 20 pixels
    // below the pointer, topmost and without taking activation.
    SetWindowPos(hwnd, HWND_TOPMOST, at.x + 12, at.y + 20, size.cx + 8, size.cy + 4, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    InvalidateRect(hwnd, nullptr, TRUE);
    // The auto-pop countdown starts only once the tip is visible.
    SetTimer(hwnd, kPopTimer, tip.autoPop, nullptr);
}

void Relay(HWND hwnd, Tooltip& tip, const MSG& m)
{
    // Button presses and left or right releases hide the tip. Only WM_MOUSEMOVE goes on to hit
    // testing; every other relayed message is ignored.
    switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        Pop(hwnd, tip);
        return;
    case WM_MOUSEMOVE:
        break;
    default:
        return;
    }
    // The point is in m.hwnd's client coordinates, which is what a tool's rectangle is compared
    // in.
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    int found = -1;
    for (size_t i = 0; i < tip.state.tools.size(); ++i) {
        const TooltipTool& t = tip.state.tools[i];
        // A TTF_IDISHWND tool is the whole window whose handle is its id, so no rectangle test
        // applies. The first matching tool in insertion order wins.
        if (t.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(t.id) == m.hwnd) {
                found = int(i);
                break;
            }
        } else if (t.hwnd == m.hwnd && InRect(t.rect, p)) {
            found = int(i);
            break;
        }
    }
    // Moving within the same tool, or between spots outside every tool, changes nothing, so the
    // initial delay is not restarted on each move.
    if (found == tip.state.hoverTool)
        return;
    // Entering a new tool, or leaving one, hides the current tip. The delay restarts only over a
    // tool and only while the tooltip is active.
    Pop(hwnd, tip);
    tip.state.hoverTool = found;
    if (found >= 0 && tip.state.active)
        SetTimer(hwnd, kShowTimer, tip.initialDelay, nullptr);
}

LRESULT CALLBACK TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The record is created at WM_NCCREATE so that every later message finds it, and it is removed
    // at WM_NCDESTROY.
    if (msg == WM_NCCREATE) {
        std::lock_guard<std::mutex> lock(Mutex());
        Tips()[hwnd] = std::make_shared<Tooltip>();
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        std::lock_guard<std::mutex> lock(Mutex());
        Tips().erase(hwnd);
        return 0;
    }
    std::shared_ptr<Tooltip> tip = Get(hwnd);
    if (!tip)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    TooltipState& s = tip->state;
    // Read as a TOOLINFOA for every message, but used only by the tool messages that carry one.
    auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
    switch (msg) {
    case TTM_ADDTOOLA: {
        // Only TTM_ADDTOOLA checks cbSize, and it accepts any size from the version-1 layout up.
        if (!info || info->cbSize < TTTOOLINFOA_V1_SIZE)
            return FALSE;
        TooltipTool t = FromInfo(*info);
        int i = FindTool(s, t.hwnd, t.id);
        if (i >= 0)
            s.tools[size_t(i)] = t;  // the same window and id replace the tool
        else
            s.tools.push_back(t);
        return TRUE;
    }
    case TTM_DELTOOLA: {
        if (!info)
            return 0;
        int i = FindTool(s, info->hwnd, info->uId);
        if (i >= 0) {
            // Deleting the tool under the pointer hides its tip first. The hover index then
            // follows the erase; for example, with hover 3 and tool 1 deleted, hover becomes 2.
            if (s.hoverTool == i)
                Pop(hwnd, *tip);
            s.tools.erase(s.tools.begin() + i);
            if (s.hoverTool == i)
                s.hoverTool = -1;
            else if (s.hoverTool > i)
                --s.hoverTool;
        }
        return 0;
    }
    case TTM_NEWTOOLRECTA: {
        if (!info)
            return 0;
        int i = FindTool(s, info->hwnd, info->uId);
        if (i >= 0)
            s.tools[size_t(i)].rect = info->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXTA: {
        if (!info)
            return 0;
        int i = FindTool(s, info->hwnd, info->uId);
        if (i >= 0) {
            TooltipTool t = FromInfo(*info);
            // Only the text and the callback flag change; the rectangle, flags and lParam stay as
            // they were added.
            s.tools[size_t(i)].text = t.text;
            s.tools[size_t(i)].callback = t.callback;
        }
        return 0;
    }
    case TTM_GETTOOLINFOA: {
        auto* out = reinterpret_cast<TOOLINFOA*>(lParam);
        if (!out)
            return FALSE;
        // The caller's hwnd and uId select the tool. Flags, rectangle and lParam are written back,
        // but not the text.
        int i = FindTool(s, out->hwnd, out->uId);
        if (i < 0)
            return FALSE;
        const TooltipTool& t = s.tools[size_t(i)];
        out->uFlags = t.flags;
        out->rect = t.rect;
        out->lParam = t.lParam;
        return TRUE;
    }
    case TTM_GETTOOLCOUNT:
        return LRESULT(s.tools.size());
    case TTM_RELAYEVENT:
        if (auto* m = reinterpret_cast<const MSG*>(lParam))
            Relay(hwnd, *tip, *m);
        return 0;
    case TTM_ACTIVATE:
        s.active = wParam != 0;
        if (!s.active)
            Pop(hwnd, *tip);
        return 0;
    case TTM_SETDELAYTIME:
        // TTDT_AUTOMATIC sets only the initial delay here. Each value is the low word of lParam in
        // milliseconds.
        if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC)
            tip->initialDelay = UINT(LOWORD(lParam));
        if (wParam == TTDT_AUTOPOP)
            tip->autoPop = UINT(LOWORD(lParam));
        return 0;
    case TTM_SETMAXTIPWIDTH:
        // The width is not stored, and -1 is returned whatever was asked.
        return -1;
    case TTM_POP:
        Pop(hwnd, *tip);
        return 0;
    case WM_TIMER:
        if (wParam == kShowTimer)
            Show(hwnd, *tip);
        else if (wParam == kPopTimer)
            Pop(hwnd, *tip);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        // Painting uses the info background and text colours, with a one-pixel frame, and draws
        // shownText centred on a single line with prefixes drawn as written.
        FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
        FrameRect(dc, &r, GetSysColorBrush(COLOR_INFOTEXT));
        HGDIOBJ old = SelectObject(dc, detail::ControlFont(tip->font));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        DrawTextA(dc, s.shownText.c_str(), int(s.shownText.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETFONT:
        // The tip shown keeps its size; the next one is measured in the new font.
        tip->font = reinterpret_cast<HFONT>(wParam);
        // The low word of lParam is the usual redraw flag.
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(tip->font);
    case WM_NCHITTEST:
        return -1;  // HTTRANSPARENT: the tip never takes the mouse
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

void RegisterTooltipClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = TooltipProc;
        wc.lpszClassName = TOOLTIPS_CLASSA;
        RegisterClassA(&wc);
    });
}

bool GetTooltipState(HWND tooltip, TooltipState& state)
{
    auto tip = Get(tooltip);
    if (!tip)
        return false;
    state = tip->state;
    return true;
}

}  // namespace velor::controls
