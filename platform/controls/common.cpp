// What the controls share: class registration, fonts and text widths, notifications to the
// parent and their reflection, the keyboard state and layouts, the beep, the text clipboard and
// the scroll-bar state of windows.
#include "platform/controls/internal.h"

#include "platform/win/winbase.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace velor::controls::detail {
void RegisterStatic();
void RegisterButton();
void RegisterEdit();
void RegisterRichEdit();
void RegisterCombo();
void RegisterComboEx();
void RegisterTree();
void RegisterProgress();
void RegisterTrackbar();
}  // namespace velor::controls::detail

namespace velor::controls {

using namespace detail;

void RegisterControlClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStatic();
        RegisterButton();
        RegisterEdit();
        RegisterRichEdit();
        RegisterCombo();
        RegisterComboEx();
        RegisterTree();
        RegisterProgress();
        RegisterTrackbar();
        RegisterTooltipClass();
        InstallDisplayHooks();
        velor::platform::SetInputLanguageRequestHandler(
            [](LPARAM layout) { ActivateKeyboardLayout(reinterpret_cast<HKL>(layout), 0); });
    });
}

namespace detail {

void RegisterControlClass(const char* name, WNDPROC proc, int backgroundColor, UINT style)
{
    WNDCLASSA wc{};
    wc.style = style | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kExtraBytes;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = backgroundColor < 0 ? nullptr
                                           : reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(backgroundColor + 1));
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

bool ClassProcIs(HWND hwnd, WNDPROC proc)
{
    char cls[64] = {};
    if (!IsWindow(hwnd) || GetClassNameA(hwnd, cls, sizeof cls) <= 0)
        return false;
    WNDCLASSA wc{};
    if (!GetClassInfoA(GetModuleHandleA(nullptr), cls, &wc))
        return false;
    return wc.lpfnWndProc == proc;
}

HFONT ControlFont(HFONT font)
{
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

namespace {
HDC MeasureDC()
{
    thread_local struct Holder {
        HDC dc = CreateCompatibleDC(nullptr);
        ~Holder()
        {
            if (dc)
                DeleteDC(dc);
        }
    } holder;
    return holder.dc;
}
}  // namespace

int TextWidth(HFONT font, const char* text, int length)
{
    if (length <= 0)
        return 0;
    HDC dc = MeasureDC();
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text, length, &size);
    SelectObject(dc, old);
    return size.cx;
}

int FontHeight(HFONT font)
{
    HDC dc = MeasureDC();
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

void NotifyParent(HWND control, UINT code)
{
    HWND parent = GetParent(control);
    if (!parent)
        return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FillCtlColor(HWND control, UINT message, HDC dc, const RECT& rect, COLORREF textDefault,
                  COLORREF backDefault)
{
    SetTextColor(dc, textDefault);
    SetBkColor(dc, backDefault);
    HWND parent = GetParent(control);
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc),
                                                                   reinterpret_cast<LPARAM>(control)))
                          : nullptr;
    if (brush)
        FillRect(dc, &rect, brush);
    else
        FillSolid(dc, rect, backDefault);
}

void DrawBitmap(HDC dc, HBITMAP bitmap, const RECT& box, bool centred, int offset)
{
    BITMAP bm{};
    GetObjectA(bitmap, sizeof bm, &bm);
    int x = box.left, y = box.top;
    if (centred) {
        x += (box.right - box.left - bm.bmWidth) / 2;
        y += (box.bottom - box.top - bm.bmHeight) / 2;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(dc, x + offset, y + offset, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

LRESULT SetTextAndRepaint(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    const LRESULT r = DefWindowProcA(hwnd, WM_SETTEXT, wParam, lParam);
    InvalidateRect(hwnd, nullptr, TRUE);
    return r;
}

LRESULT SetBitmapImage(HWND hwnd, HBITMAP& bitmap, WPARAM type, LPARAM image)
{
    if (type != IMAGE_BITMAP)
        return 0;
    HBITMAP old = bitmap;
    bitmap = reinterpret_cast<HBITMAP>(image);
    InvalidateRect(hwnd, nullptr, TRUE);
    return reinterpret_cast<LRESULT>(old);
}

LRESULT KeepFont(HWND hwnd, HFONT& font, WPARAM wParam, LPARAM lParam)
{
    font = reinterpret_cast<HFONT>(wParam);
    if (LOWORD(lParam))
        InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

PaintScope::PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_))
{
    if (dc_)
        GetClientRect(hwnd, &client_);
}

PaintScope::~PaintScope()
{
    if (!dc_)
        return;
    if (fontSelected_)
        SelectObject(dc_, oldFont_);
    EndPaint(hwnd_, &ps_);
}

void PaintScope::SelectFont(HFONT font)
{
    HGDIOBJ old = SelectObject(dc_, ControlFont(font));
    if (!fontSelected_) {
        oldFont_ = old;
        fontSelected_ = true;
    }
}

}  // namespace detail

// ---- Reflection ----

namespace {
thread_local int t_reflectionDepth = 0;
thread_local bool t_reflectionUnhandled = false;
}  // namespace

LRESULT UnhandledReflection()
{
    if (t_reflectionDepth > 0)
        t_reflectionUnhandled = true;
    return 0;
}

LRESULT ReflectNotify(HWND control, UINT code, NMHDR* hdr)
{
    hdr->hwndFrom = control;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    hdr->code = code;
    // Nested notifications (a handler that sends another) each keep their own answer.
    const bool outerUnhandled = t_reflectionUnhandled;
    t_reflectionUnhandled = false;
    ++t_reflectionDepth;
    LRESULT result = SendMessageA(control, OCM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
    --t_reflectionDepth;
    const bool unhandled = t_reflectionUnhandled;
    t_reflectionUnhandled = outerUnhandled;
    if (!unhandled || !IsWindow(control))
        return result;
    HWND parent = GetParent(control);
    if (!parent)
        return 0;
    return SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

namespace detail {

bool CommonControlMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP)
        TrackKeys(message, wParam);
    if (message >= OCM__BASE && message <= OCM__BASE + 0x3FF) {
        *result = UnhandledReflection();
        return true;
    }
    return false;
}

}  // namespace detail

// ---- Keyboard state ----

namespace {
thread_local bool t_keyDown[256] = {};
}

void detail::TrackKeys(UINT message, WPARAM key)
{
    NoteKeyMessage(message, key);
}

void NoteKeyMessage(UINT message, WPARAM key)
{
    if (key > 0xFF)
        return;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        t_keyDown[key] = true;
    else if (message == WM_KEYUP || message == WM_SYSKEYUP)
        t_keyDown[key] = false;
}

void ResetKeyState()
{
    std::fill(std::begin(t_keyDown), std::end(t_keyDown), false);
}

}  // namespace velor::controls

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 0xFF)
        return 0;
    return velor::controls::t_keyDown[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
}

// ---- Keyboard layouts ----

namespace {
std::mutex g_layoutMutex;
std::vector<HKL>& Layouts()
{
    // US English: language 0x0409 with the same device id.
    static std::vector<HKL> layouts{reinterpret_cast<HKL>(static_cast<ULONG_PTR>(0x04090409))};
    return layouts;
}
thread_local HKL t_activeLayout = nullptr;
}  // namespace

void velor::controls::SetInstalledKeyboardLayouts(const std::vector<HKL>& layouts)
{
    std::lock_guard lock(g_layoutMutex);
    Layouts() = layouts;
    t_activeLayout = nullptr;
}

int GetKeyboardLayoutList(int count, HKL* list)
{
    std::lock_guard lock(g_layoutMutex);
    const auto& layouts = Layouts();
    if (count <= 0 || list == nullptr)
        return static_cast<int>(layouts.size());
    const int n = std::min(count, static_cast<int>(layouts.size()));
    std::copy_n(layouts.begin(), n, list);
    return n;
}

HKL GetKeyboardLayout(DWORD)
{
    if (t_activeLayout)
        return t_activeLayout;
    std::lock_guard lock(g_layoutMutex);
    return Layouts().empty() ? nullptr : Layouts().front();
}

HKL ActivateKeyboardLayout(HKL layout, UINT)
{
    HKL previous = GetKeyboardLayout(0);
    std::lock_guard lock(g_layoutMutex);
    auto& layouts = Layouts();
    if (layouts.empty())
        return nullptr;
    auto it = std::find(layouts.begin(), layouts.end(), previous);
    size_t index = it == layouts.end() ? 0 : static_cast<size_t>(it - layouts.begin());
    if (layout == HKL_NEXT) {
        t_activeLayout = layouts[(index + 1) % layouts.size()];
    } else if (layout == HKL_PREV) {
        t_activeLayout = layouts[(index + layouts.size() - 1) % layouts.size()];
    } else {
        if (std::find(layouts.begin(), layouts.end(), layout) == layouts.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        t_activeLayout = layout;
    }
    return previous;
}

// ---- Beep ----

namespace {
std::mutex g_beepMutex;
std::vector<UINT> g_beeps;
}  // namespace

BOOL MessageBeep(UINT type)
{
    std::lock_guard lock(g_beepMutex);
    g_beeps.push_back(type);
    return TRUE;
}

std::vector<UINT> velor::controls::Beeps()
{
    std::lock_guard lock(g_beepMutex);
    return g_beeps;
}

void velor::controls::ClearBeeps()
{
    std::lock_guard lock(g_beepMutex);
    g_beeps.clear();
}

// ---- Clipboard ----

namespace {
std::mutex g_clipMutex;
velor::controls::ClipboardBackend g_clipBackend;
bool g_clipHasText = false;
std::string g_clipText;
}  // namespace

void velor::controls::SetClipboardBackend(ClipboardBackend backend)
{
    std::lock_guard lock(g_clipMutex);
    g_clipBackend = std::move(backend);
}

void velor::controls::SetClipboardText(const std::string& text)
{
    std::unique_lock lock(g_clipMutex);
    if (g_clipBackend.set) {
        auto set = g_clipBackend.set;
        lock.unlock();
        set(text);
        return;
    }
    g_clipText = text;
    g_clipHasText = true;
}

bool velor::controls::GetClipboardText(std::string* text)
{
    std::unique_lock lock(g_clipMutex);
    if (g_clipBackend.get) {
        auto get = g_clipBackend.get;
        lock.unlock();
        return get(text);
    }
    if (!g_clipHasText)
        return false;
    *text = g_clipText;
    return true;
}

void velor::controls::ClearClipboard()
{
    std::lock_guard lock(g_clipMutex);
    g_clipText.clear();
    g_clipHasText = false;
}

// ---- Scroll bars ----

namespace {
struct BarState {
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
};
std::mutex g_scrollMutex;
std::map<std::pair<HWND, int>, BarState> g_bars;

int ClampPos(const BarState& b, int pos)
{
    int top = b.page > 0 ? b.max - static_cast<int>(b.page) + 1 : b.max;
    top = std::max(top, b.min);
    return std::clamp(pos, b.min, top);
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (!info || !IsWindow(hwnd))
        return 0;
    int pos;
    {
        std::lock_guard lock(g_scrollMutex);
        BarState& b = g_bars[{hwnd, bar}];
        if (info->fMask & SIF_RANGE) {
            b.min = info->nMin;
            b.max = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE)
            b.page = std::min<UINT>(info->nPage, static_cast<UINT>(b.max - b.min + 1));
        if (info->fMask & SIF_POS)
            b.pos = info->nPos;
        b.pos = ClampPos(b, b.pos);
        pos = b.pos;
    }
    if (redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (!info || !IsWindow(hwnd))
        return FALSE;
    std::lock_guard lock(g_scrollMutex);
    auto it = g_bars.find({hwnd, bar});
    BarState b = it == g_bars.end() ? BarState{} : it->second;
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = b.page;
    if (info->fMask & SIF_POS)
        info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = b.trackPos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    const int old = GetScrollPos(hwnd, bar);
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si))
        return 0;
    return si.nPos;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si{sizeof(si), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    SCROLLINFO si{sizeof(si), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si))
        return FALSE;
    if (minPos)
        *minPos = si.nMin;
    if (maxPos)
        *maxPos = si.nMax;
    return TRUE;
}

namespace velor::controls::detail {
// A window's bars go with it.
void ForgetScrollBars(HWND hwnd)
{
    std::lock_guard lock(g_scrollMutex);
    for (auto it = g_bars.begin(); it != g_bars.end();)
        it = it->first.first == hwnd ? g_bars.erase(it) : std::next(it);
}
}  // namespace velor::controls::detail
