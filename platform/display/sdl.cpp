// The SDL2 presenter: a real window for every visible top-level window, its pixels copied in at
// every EndPaint/ReleaseDC, and SDL's input turned into window messages.
//
// Idle, the pump sleeps in the kernel: SDL's events are read when the display connection's
// descriptor (X11, Wayland) is readable, and whenever the pump has nothing else to do, since
// the display library reads events into its own buffer while it does other work (a flush, a
// sync) and the descriptor then shows nothing. Drivers with no descriptor (dummy, offscreen)
// fall back to a 10 ms timer, armed only while SDL windows exist.
#include "platform/display/display_internal.h"

#include "platform/win/backend.h"
#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"

#include <SDL.h>

#include <map>
#include <set>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

namespace velor::display {

namespace {

class SdlPresenter : public Presenter {
public:
    ~SdlPresenter() override
    {
        if (GetCurrentThreadId() == thread_)
            velor::platform::SetPumpIdleCheck({});
        if (displayFd_ >= 0)
            velor::platform::UnwatchFd(displayFd_);  // SDL's own descriptor: SDL closes it
        if (timer_ >= 0) {
            velor::platform::UnwatchFd(timer_);
            close(timer_);
        }
        for (auto& [h, w] : windows_)
            SDL_DestroyWindow(w);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Start()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // Characters come from the key translator alone; SDL's text input (and its input
        // method) stays off.
        SDL_StopTextInput();
        thread_ = GetCurrentThreadId();
        const char* driver = SDL_GetCurrentVideoDriver();
        wayland_ = driver && std::string(driver) == "wayland";
        velor::platform::SetPumpIdleCheck([this] { Poll(); });
        return true;
    }

    void Shown(HWND hwnd, bool visible) override
    {
        if (GetParent(hwnd) && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
            return;
        SDL_Window* w = SdlWindowFor(hwnd, visible);
        if (!w)
            return;
        if (visible)
            SDL_ShowWindow(w);
        else
            SDL_HideWindow(w);
    }

    void Moved(HWND hwnd) override
    {
        auto it = windows_.find(hwnd);
        if (it == windows_.end())
            return;
        if (IsIconic(hwnd)) {
            SDL_MinimizeWindow(it->second);
            return;
        }
        RECT r;
        GetWindowRect(hwnd, &r);
        SDL_SetWindowPosition(it->second, r.left, r.top);
        SDL_SetWindowSize(it->second, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    }

    void Destroyed(HWND hwnd) override
    {
        auto it = windows_.find(hwnd);
        if (it == windows_.end())
            return;
        SDL_DestroyWindow(it->second);
        windows_.erase(it);
        if (drag_.hwnd == hwnd)
            drag_.hwnd = nullptr;
        WindowsChanged();
    }

    void TextChanged(HWND hwnd) override
    {
        auto it = windows_.find(hwnd);
        if (it == windows_.end())
            return;
        char title[512];
        GetWindowTextA(hwnd, title, sizeof title);
        SDL_SetWindowTitle(it->second, title);
    }

    void Present(HWND top) override
    {
        auto it = windows_.find(top);
        if (it == windows_.end())
            return;
        auto pixels = velor::platform::CaptureWindow(top);
        SDL_Surface* target = SDL_GetWindowSurface(it->second);
        if (!pixels || !target || pixels->width == 0 || pixels->height == 0)
            return;
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
            pixels->pixels.data(), pixels->width, pixels->height, 32, pixels->width * 4, SDL_PIXELFORMAT_RGB888);
        if (src) {
            SDL_BlitSurface(src, nullptr, target, nullptr);
            SDL_FreeSurface(src);
            SDL_UpdateWindowSurface(it->second);
        }
    }

    void StartMove(HWND hwnd) override
    {
        // The drag follows the pointer until the left button comes up.
        int mx, my;
        SDL_GetGlobalMouseState(&mx, &my);
        RECT r;
        GetWindowRect(hwnd, &r);
        drag_ = Drag{hwnd, POINT{mx, my}, POINT{r.left, r.top}};
        SDL_CaptureMouse(SDL_TRUE);
    }

    // A window the program brings to the front (SetForegroundWindow, another instance's start)
    // comes to the front of the desktop too.
    void Raised(HWND hwnd) override
    {
        auto it = windows_.find(hwnd);
        if (it != windows_.end() && (SDL_GetWindowFlags(it->second) & SDL_WINDOW_SHOWN))
            SDL_RaiseWindow(it->second);
    }

    void Flash(HWND hwnd, DWORD flags) override
    {
        auto it = windows_.find(hwnd);
        if (it != windows_.end())
            SDL_FlashWindow(it->second, flags ? SDL_FLASH_UNTIL_FOCUSED : SDL_FLASH_CANCEL);
    }

private:
    struct Drag {
        HWND hwnd = nullptr;
        POINT mouse{0, 0};
        POINT origin{0, 0};
    };

    SDL_Window* SdlWindowFor(HWND hwnd, bool create)
    {
        auto it = windows_.find(hwnd);
        if (it != windows_.end() || !create)
            return it == windows_.end() ? nullptr : it->second;
        RECT r;
        GetWindowRect(hwnd, &r);
        char title[512] = {0};
        GetWindowTextA(hwnd, title, sizeof title);
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (!(GetWindowLongA(hwnd, GWL_STYLE) & WS_CAPTION))
            flags |= SDL_WINDOW_BORDERLESS;
        SDL_Window* w = SDL_CreateWindow(title, r.left, r.top, std::max<int>(1, r.right - r.left),
                                         std::max<int>(1, r.bottom - r.top), flags);
        if (w) {
            windows_[hwnd] = w;
            WindowsChanged();
        }
        return w;
    }

    // What wakes the pump for SDL's events: the display connection's descriptor, found
    // through the first window (it stays watched; it is quiet while no window exists), or for
    // a driver without one a timer that runs only while windows exist.
    void WindowsChanged()
    {
        if (!windows_.empty() && displayFd_ < 0 && !lookedForFd_) {
            lookedForFd_ = true;
            const int fd = DisplayConnectionFd(windows_.begin()->second);
            if (fd >= 0 && velor::platform::WatchFd(fd, velor::platform::kFdRead, [this](uint32_t) { Poll(); }))
                displayFd_ = fd;
        }
        UpdateTimer(false);
    }

    // The timer, beside the descriptor:
    //   - periodic (10 ms) while windows exist and there is no descriptor, and under Wayland
    //     while a key is held, since SDL makes Wayland's key repeats itself when it is pumped;
    //   - one look 250 ms after SDL had events, for the work SDL holds back for a while (its
    //     X11 focus loss waits out 200 ms, and with it the releases of the keys still held);
    //   - off otherwise: an idle client with a descriptor never wakes.
    enum class TimerMode { Off, Recheck, Periodic };
    void UpdateTimer(bool sawEvents)
    {
        TimerMode want = TimerMode::Off;
        if (!windows_.empty() && (displayFd_ < 0 || (wayland_ && !heldKeys_.empty())))
            want = TimerMode::Periodic;
        else if (displayFd_ >= 0 && sawEvents)
            want = TimerMode::Recheck;
        if (want == timerMode_ && want != TimerMode::Recheck)
            return;
        if (want == TimerMode::Off && timerMode_ == TimerMode::Recheck)
            return;  // the look still due is kept: an idle pump's own polls see nothing new
        if (want != TimerMode::Off && timer_ < 0) {
            timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (timer_ < 0)
                return;
            velor::platform::WatchFd(timer_, velor::platform::kFdRead, [this](uint32_t) {
                uint64_t ticks;
                while (read(timer_, &ticks, sizeof ticks) > 0) {
                }
                if (timerMode_ == TimerMode::Recheck)
                    timerMode_ = TimerMode::Off;  // a single look: it has run out
                Poll();
            });
        }
        if (timer_ < 0)
            return;
        itimerspec spec{};
        if (want == TimerMode::Periodic)
            spec = itimerspec{{0, 10'000'000}, {0, 10'000'000}};
        else if (want == TimerMode::Recheck)
            spec.it_value.tv_nsec = 250'000'000;
        timerfd_settime(timer_, 0, &spec, nullptr);
        timerMode_ = want;
    }

    HWND FromId(Uint32 id)
    {
        for (auto& [h, w] : windows_)
            if (SDL_GetWindowID(w) == id)
                return h;
        return nullptr;
    }

    void Poll()
    {
        SDL_Event e;
        bool sawEvents = false;
        while (SDL_PollEvent(&e)) {
            sawEvents = true;
            switch (e.type) {
            case SDL_MOUSEMOTION:
                if (drag_.hwnd) {
                    int mx, my;
                    Uint32 buttons = SDL_GetGlobalMouseState(&mx, &my);
                    if (!(buttons & SDL_BUTTON_LMASK)) {
                        EndDrag();
                        break;
                    }
                    RECT r;
                    GetWindowRect(drag_.hwnd, &r);
                    MoveWindow(drag_.hwnd, drag_.origin.x + mx - drag_.mouse.x, drag_.origin.y + my - drag_.mouse.y,
                               r.right - r.left, r.bottom - r.top, TRUE);
                    break;
                }
                Mouse(e.motion.windowID, e.motion.x, e.motion.y, WM_MOUSEMOVE, e.motion.state);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (!down && drag_.hwnd && e.button.button == SDL_BUTTON_LEFT) {
                    EndDrag();
                    break;
                }
                UINT msg = 0;
                if (e.button.button == SDL_BUTTON_LEFT)
                    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                else if (e.button.button == SDL_BUTTON_RIGHT)
                    msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                if (msg)
                    Mouse(e.button.windowID, e.button.x, e.button.y, msg, SDL_GetMouseState(nullptr, nullptr));
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.type == SDL_KEYDOWN)
                    heldKeys_.insert(e.key.keysym.sym);
                else
                    heldKeys_.erase(e.key.keysym.sym);
                Key(e.key);
                break;
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING:
                break;  // the key translator makes the characters
            case SDL_WINDOWEVENT:
                if (HWND h = FromId(e.window.windowID)) {
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                    else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                        Present(h);
                    else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                        SetActiveWindow(h);
                }
                break;
            default:
                break;
            }
        }
        UpdateTimer(sawEvents);
    }

    // The key's messages, in order, to the focused window, else the active one, else the
    // window SDL names. The key messages carry SDL's modifier state for TranslateMessage,
    // which makes the key's WM_CHAR if the program's loop translates the key down.
    void Key(const SDL_KeyboardEvent& key)
    {
        const KeyTranslator translate = CurrentKeyTranslator();
        if (!translate)
            return;
        const DeviceKeyTranslation translation =
            translate(DeviceKeyEvent{key.keysym.sym, key.keysym.mod, key.type == SDL_KEYDOWN, key.repeat != 0});
        HWND target = GetFocus();
        if (!target)
            target = GetActiveWindow();
        if (!target)
            target = FromId(key.windowID);
        if (!target)
            return;
        for (const DeviceKeyMessage& m : translation.messages) {
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                m.message == WM_SYSKEYUP)
                velor::platform::PostKeyboardMessage(target, m.message, m.wParam, m.lParam, translation.modifiers);
            else
                PostMessageA(target, m.message, m.wParam, m.lParam);
        }
    }

    void EndDrag()
    {
        drag_.hwnd = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }

    void Mouse(Uint32 windowId, int x, int y, UINT msg, Uint32 buttons)
    {
        HWND h = FromId(windowId);
        if (!h)
            return;
        POINT screen{x, y};
        ClientToScreen(h, &screen);
        WPARAM keys = 0;
        if (buttons & SDL_BUTTON_LMASK)
            keys |= 0x0001;  // MK_LBUTTON
        if (buttons & SDL_BUTTON_RMASK)
            keys |= 0x0002;  // MK_RBUTTON
        DeliverMouse(msg, screen, keys);
        // The pointer leaves a captured SDL window only while SDL captures the mouse too.
        SDL_CaptureMouse(GetCapture() ? SDL_TRUE : SDL_FALSE);
    }

    std::map<HWND, SDL_Window*> windows_;
    DWORD thread_ = 0;
    int displayFd_ = -1;
    bool lookedForFd_ = false;
    bool wayland_ = false;
    std::set<SDL_Keycode> heldKeys_;
    int timer_ = -1;
    TimerMode timerMode_ = TimerMode::Off;
    Drag drag_;
};

}  // namespace

std::unique_ptr<Presenter> MakeSdlPresenter()
{
    auto p = std::make_unique<SdlPresenter>();
    if (!p->Start())
        return nullptr;
    return p;
}

}  // namespace velor::display

// ---- The system clipboard ----

namespace velor::display {

namespace {

// Windows-1252 at 0x80-0x9F; the rest of the 8-bit range is Latin-1. The five codes 1252 leaves
// free keep their C1 control characters, so every byte goes there and back.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The program's text, with its CR LF line ends, as the system's: UTF-8 with LF.
std::string SystemTextFrom8Bit(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b));
    }
    return out;
}

char32_t NextCodePoint(const std::string& s, size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(s[i++]);
    if (lead < 0x80)
        return lead;
    int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (more < 0 || lead > 0xF4)
        return 0xFFFD;
    char32_t c = lead & (0x3F >> more);
    const size_t start = i;
    for (int k = 0; k < more; ++k, ++i) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            i = start;  // a broken sequence: only its lead byte is lost
            return 0xFFFD;
        }
        c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    const bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

// The system's UTF-8 text as the program's 8-bit text with CR LF line ends; what has no 8-bit
// form becomes '?'.
std::string EightBitFromSystemText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const bool afterCr = !out.empty() && out.back() == '\r';
        const char32_t c = NextCodePoint(text, i);
        if (c == '\n' && !afterCr) {
            out += "\r\n";
            continue;
        }
        char byte = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c)
                    byte = static_cast<char>(0x80 + k);
        }
        out += byte;
    }
    return out;
}

}  // namespace

}  // namespace velor::display

bool velor::platform::SetDisplayClipboardText(const std::string& text)
{
    if (!UsingSdlDisplay())
        return false;
    return SDL_SetClipboardText(velor::display::SystemTextFrom8Bit(text).c_str()) == 0;
}

bool velor::platform::GetDisplayClipboardText(std::string* text)
{
    if (!UsingSdlDisplay() || !text || !SDL_HasClipboardText())
        return false;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return false;
    *text = velor::display::EightBitFromSystemText(utf8);
    SDL_free(utf8);
    return true;
}
