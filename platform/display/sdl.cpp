// The SDL2 presenter: a real window for every visible top-level window, its pixels copied in at
// every EndPaint/ReleaseDC, and SDL's input turned into window messages.
//
// Idle, the pump sleeps in the kernel: SDL's events are read when the display connection's
// descriptor (X11, Wayland) is readable, and whenever the pump has nothing else to do, since
// the display library reads events into its own buffer while it does other work (a flush, a
// sync) and the descriptor then shows nothing. Drivers with no descriptor (dummy, offscreen)
// fall back to a 10 ms timer, armed only while SDL windows exist.
#include "platform/display/desktop_x11.h"
#include "platform/display/display_internal.h"
#include "platform/display/sdl_popups.h"

#include "platform/input/keymap.h"
#include "platform/win/backend.h"
#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"

#include <SDL.h>

#include <cstdlib>
#include <map>
#include <set>
#include <cstdio>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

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
        // Windows are drawn into a plain framebuffer: an accelerated one (a GL context per
        // window) costs tens of megabytes for nothing here. SDL_FRAMEBUFFER_ACCELERATION in the
        // environment still decides.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // A click that comes with the window's focus is a click, as on the system (a window
        // activated by a click gets the click too). SDL otherwise drops a press it reads within
        // 10 ms of the focus event, so on a busy client a click that activates a window or
        // follows a focus change is lost.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // An X display named in the environment is tried for about two seconds: a program
        // started beside its display server (a session's start, a loaded machine) can come
        // before the server takes connections.
        const char* named = std::getenv("DISPLAY");
        const int tries = named && *named ? 10 : 1;
        int tried = 0;
        while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (++tried == tries) {
                std::fprintf(stderr, "display: SDL could not start its video on DISPLAY=%s: %s\n", named ? named : "",
                             SDL_GetError());
                return false;
            }
            SDL_Delay(200);
        }
        if (tried > 0)
            std::fprintf(stderr, "display: the display %s answered at try %d\n", named, tried + 1);
        // Characters come from the key events alone (platform/input); SDL's text input (and its
        // input method) stays off.
        SDL_StopTextInput();
        thread_ = GetCurrentThreadId();
        const char* driver = SDL_GetCurrentVideoDriver();
        wayland_ = driver && std::string(driver) == "wayland";
        x11_ = driver && std::string(driver) == "x11";
        // The X events come too, each just before SDL's own event made of it: a click's place is
        // read from its X event (X11ButtonEvent).
        if (x11_)
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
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
        if (visible) {
            // Without a window manager SDL hands the keyboard to every window it maps; it stays
            // with the active window (a window that activates takes it when it does), and when
            // that window had it, SDL never hears that it left.
            const HWND active = GetActiveWindow();
            SDL_Window* keeper = active && active != hwnd && BareX() ? ShownSdlWindow(active) : nullptr;
            const bool kept = keeper && !(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) && X11HasFocus(keeper);
            const unsigned long mark = kept ? X11RequestMark(keeper) : 0;
            SDL_ShowWindow(w);
            if (kept)
                X11KeepFocus(w, keeper, mark);
            else if (keeper)
                X11GiveFocus(keeper);
        } else {
            SDL_HideWindow(w);
        }
        if (SdlPopups::IsPopup(hwnd))
            popups_.Update();
    }

    // Without a window manager the keyboard follows the program's active window; with one, the
    // manager gives it and tells us (a focus event).
    void Activated(HWND hwnd) override
    {
        if (hwnd && BareX())
            X11GiveFocus(ShownSdlWindow(hwnd));
    }

    void Moved(HWND hwnd) override
    {
        auto it = windows_.find(hwnd);
        if (it == windows_.end())
            return;
        if (IsIconic(hwnd)) {
            // Nothing iconifies a window on a bare X server: it stays as it was.
            if (BareX())
                PostMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            else
                SDL_MinimizeWindow(it->second);
            return;
        }
        if (SDL_GetWindowFlags(it->second) & SDL_WINDOW_MINIMIZED)
            SDL_RestoreWindow(it->second);
        RECT r;
        GetWindowRect(hwnd, &r);
        SDL_SetWindowPosition(it->second, r.left, r.top);
        SDL_SetWindowSize(it->second, std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
        popups_.Placed(hwnd, POINT{r.left, r.top});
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
        lastFocus_.erase(hwnd);
        popups_.Forget(hwnd);
        WindowsChanged();
        popups_.Update();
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
        // The drag follows the pointer until the left button comes up, by the motion events'
        // own coordinates (SDL's global mouse state can stay stale while the mouse is
        // captured), or under X11 by the server's own pointer.
        RECT r;
        GetWindowRect(hwnd, &r);
        // From where the press was: the window has not moved since, while the pointer may have.
        drag_ = Drag{hwnd, pressedAt_, POINT{r.left, r.top}};
        SDL_CaptureMouse(SDL_TRUE);
        // The moves (and the release) that SDL reported before the program took the press
        // went by as plain mouse messages: the window catches up with the pointer now.
        POINT at;
        bool held = true;
        if (X11Pointer(&at, &held)) {
            DragTo(at);
            if (!held)
                EndDrag();
        }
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
        POINT mouse{0, 0};   // the pointer on the screen when the drag began
        POINT origin{0, 0};  // the window's top-left corner then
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
        // A popup menu: above the others, outside the task bar, left alone by the window
        // manager, and never given the keyboard (its loop reads the keys of every window).
        if (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
            flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
        // A tooltip likewise: a window manager must not give it the keyboard either.
        else if (IsTooltip(hwnd))
            flags |= SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
        SDL_Window* w = SDL_CreateWindow(title, r.left, r.top, std::max<int>(1, r.right - r.left),
                                         std::max<int>(1, r.bottom - r.top), flags);
        if (w) {
            // A dialog stays above the window that owns it.
            if (const HWND owner = GetWindow(hwnd, GW_OWNER); owner && !(flags & (SDL_WINDOW_POPUP_MENU | SDL_WINDOW_TOOLTIP)))
                if (auto o = windows_.find(owner); o != windows_.end())
                    X11SetOwner(w, o->second);
            windows_[hwnd] = w;
            popups_.Placed(hwnd, POINT{r.left, r.top});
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
            if (fd >= 0 && velor::platform::WatchFd(fd, velor::platform::kFdRead, [this](uint32_t ready) {
                    if (ready & (velor::platform::kFdHangup | velor::platform::kFdError)) {
                        // The display went away (the session ended): nothing can be shown any
                        // more, so the program ends through its own exit instead of spinning on
                        // a dead connection.
                        velor::platform::UnwatchFd(displayFd_);
                        displayFd_ = -1;
                        PostQuitMessage(0);
                        return;
                    }
                    Poll();
                }))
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
        bool focusLost = false;
        while (SDL_PollEvent(&e)) {
            sawEvents = true;
            switch (e.type) {
            case SDL_MOUSEMOTION:
                if (drag_.hwnd) {
                    if (!(e.motion.state & SDL_BUTTON_LMASK)) {
                        EndDrag();
                        break;
                    }
                    // The event is relative to where the window was when the server made it, which
                    // a window manager may not have caught up with: the server's own pointer
                    // position is absolute.
                    POINT at{e.motion.x, e.motion.y};
                    if (!X11Pointer(&at))
                        if (HWND h = FromId(e.motion.windowID))
                            ClientToScreen(h, &at);
                    DragTo(at);
                    break;
                }
                Mouse(e.motion.windowID, e.motion.x, e.motion.y, WM_MOUSEMOVE, e.motion.state);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                if (!down && drag_.hwnd && e.button.button == SDL_BUTTON_LEFT) {
                    if (POINT at; X11Pointer(&at))
                        DragTo(at);  // where the button came up
                    EndDrag();
                    break;
                }
                UINT msg = 0;
                if (e.button.button == SDL_BUTTON_LEFT)
                    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                else if (e.button.button == SDL_BUTTON_RIGHT)
                    msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                if (!msg)
                    break;
                // SDL places a click where it last saw the pointer move, which after a popup's
                // grab (its moves went to the grab) is where the popup was opened: the X event
                // just before says where the button went; the server, asked now, where the
                // pointer is by now (a busy program reads a click after the pointer moved on).
                POINT at{e.button.x, e.button.y};
                const GrabbedPointer x = xButton_;
                xButton_ = {};
                if (HWND h = FromId(e.button.windowID)) {
                    if (x.button == int(e.button.button) && x.press == down) {
                        at = POINT{x.x, x.y};
                        ScreenToClient(h, &at);
                    } else if (X11Pointer(&at)) {
                        ScreenToClient(h, &at);
                    }
                }
                Mouse(e.button.windowID, at.x, at.y, msg, SDL_GetMouseState(nullptr, nullptr), down ? e.button.button : 0,
                      e.button.timestamp);
                break;
            }
            case SDL_SYSWMEVENT:
                if (GrabbedPointer b; X11ButtonEvent(e.syswm.msg, &b))
                    xButton_ = b;
                break;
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
                break;  // characters come from the key events (platform/input)
            case SDL_QUIT:
                // SIGTERM or SIGINT (SDL catches them): the program ends as through its own
                // exit, its loops ending one by one.
                PostQuitMessage(0);
                break;
            case SDL_WINDOWEVENT:
                if (HWND h = FromId(e.window.windowID)) {
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                    else if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
                        Present(h);
                    else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                        FocusGained(h);
                    else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                        focusLost = true;
                    else if (e.window.event == SDL_WINDOWEVENT_MOVED)
                        Placed(h, e.window.data1, e.window.data2);
                    else if (e.window.event == SDL_WINDOWEVENT_RESTORED && IsIconic(h))
                        ShowWindow(h, SW_RESTORE);  // the desktop brought it back
                }
                break;
            default:
                break;
            }
        }
        // The manager gave the keyboard to another program: the program is left as on the
        // system, its menu and lists closed.
        if (focusLost && !SDL_GetKeyboardFocus() && !BareX())
            Deactivate();
        popups_.RetryGrab();
        UpdateTimer(sawEvents);
    }

    // The window system moved a window (its manager placed it, or the user moved it through the
    // manager): the program's rectangle follows, as the dialogs centred on the window and the
    // menus dropped from it are placed by it. During our own drag the reports only echo it.
    void Placed(HWND hwnd, int x, int y)
    {
        if (drag_.hwnd == hwnd || IsIconic(hwnd))
            return;
        RECT r;
        GetWindowRect(hwnd, &r);
        if (r.left != x || r.top != y)
            SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The window system gave a window the keyboard. It becomes the active window, and the
    // keyboard focus goes back to the child that had it when that window last lost the
    // activation: the server may first give the focus to another of our windows (the first
    // one mapped), and activating the window itself would take the focus from its child.
    void Activate(HWND hwnd)
    {
        const HWND before = GetActiveWindow();
        // A popup menu never takes the activation from its owner.
        if (before == hwnd || (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW))
            return;
        const HWND focus = GetFocus();
        if (before && focus && (focus == before || IsChild(before, focus)))
            lastFocus_[before] = focus;
        SetActiveWindow(hwnd);
        auto it = lastFocus_.find(hwnd);
        if (it != lastFocus_.end()) {
            const HWND saved = it->second;
            lastFocus_.erase(it);
            if (IsWindow(saved) && IsChild(hwnd, saved) && IsWindowVisible(saved) && IsWindowEnabled(saved))
                SetFocus(saved);
        }
    }

    // The key's messages, in order, to the focused window, else the active one, else the
    // window SDL names. The key messages carry SDL's modifier state for TranslateMessage,
    // which makes the key's WM_CHAR if the program's loop translates the key down.
    void Key(const SDL_KeyboardEvent& key)
    {
        const velor::input::SdlKeyEvent event{key.keysym.sym, key.keysym.mod, key.type == SDL_KEYDOWN,
                                              key.repeat != 0, key.keysym.scancode};
        const std::vector<velor::input::KeyMessage> messages = velor::input::KeyMessagesForSdlEvent(event);
        HWND target = GetFocus();
        if (!target)
            target = GetActiveWindow();
        if (!target)
            target = FromId(key.windowID);
        if (!target)
            return;
        const velor::input::KeyModifiers modifiers = velor::input::ModifiersForSdlEvent(event);
        for (const velor::input::KeyMessage& m : messages) {
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN ||
                m.message == WM_SYSKEYUP)
                velor::input::PostKeyboardMessage(target, m.message, m.wParam, m.lParam, modifiers);
            else
                PostMessageA(target, m.message, m.wParam, m.lParam);
        }
    }

    void DragTo(POINT pointer)
    {
        if (!drag_.hwnd)
            return;
        RECT r;
        GetWindowRect(drag_.hwnd, &r);
        const int x = drag_.origin.x + pointer.x - drag_.mouse.x, y = drag_.origin.y + pointer.y - drag_.mouse.y;
        if (x != r.left || y != r.top)
            MoveWindow(drag_.hwnd, x, y, r.right - r.left, r.bottom - r.top, TRUE);
    }

    // Where the X server has the pointer, and whether its left button is held; false off X11.
    bool X11Pointer(POINT* at, bool* leftHeld = nullptr)
    {
        if (!x11_ || windows_.empty())
            return false;
        int x = 0, y = 0;
        unsigned buttons = 0;
        if (!X11PointerOnScreen(windows_.begin()->second, &x, &y, &buttons))
            return false;
        *at = POINT{x, y};
        if (leftHeld)
            *leftHeld = (buttons & (1u << 8)) != 0;  // Button1Mask
        return true;
    }

    void EndDrag()
    {
        drag_.hwnd = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }

    // The system's double click: the same button pressed again within the double-click time and
    // no more than two pixels away (SDL's own count allows 32, which makes two clicks into
    // neighbouring fields a double click); a third press starts a new pair.
    bool IsSecondClick(Uint8 button, Uint32 time, POINT at)
    {
        const bool second = !lastClick_.second && lastClick_.button == button && time - lastClick_.time <= 500 &&
                            std::abs(at.x - lastClick_.at.x) <= 2 && std::abs(at.y - lastClick_.at.y) <= 2;
        lastClick_ = {button, time, at, second};
        return second;
    }

    // `pressed`: the SDL button of a press (0 for anything else), at SDL's time `time`.
    void Mouse(Uint32 windowId, int x, int y, UINT msg, Uint32 buttons, Uint8 pressed = 0, Uint32 time = 0)
    {
        HWND h = FromId(windowId);
        if (!h)
            return;
        POINT screen{x, y};
        ClientToScreen(h, &screen);
        const bool secondClick = pressed != 0 && IsSecondClick(pressed, time, screen);
        if (pressed) {
            pressedAt_ = screen;
            ActivateOnClick(screen);
        }
        WPARAM keys = 0;
        if (buttons & SDL_BUTTON_LMASK)
            keys |= 0x0001;  // MK_LBUTTON
        if (buttons & SDL_BUTTON_RMASK)
            keys |= 0x0002;  // MK_RBUTTON
        DeliverMouse(msg, screen, keys, secondClick);
        // A popup opened by a press could not grab while the press held the pointer: it does
        // at the release.
        popups_.RetryGrab();
        // The pointer leaves a captured SDL window only while SDL captures the mouse too (a
        // popup's grab sees the whole screen already).
        if (!popups_.Grabbed())
            SDL_CaptureMouse(GetCapture() ? SDL_TRUE : SDL_FALSE);
    }

    // ---- The desktop: focus and activation, with or without a window manager ----

    // An X server without a window manager: nobody but us gives our windows the keyboard.
    bool BareX() { return x11_ && !windows_.empty() && !X11WindowManagerRunning(windows_.begin()->second); }

    SDL_Window* ShownSdlWindow(HWND hwnd)
    {
        auto it = windows_.find(hwnd);
        return it != windows_.end() && (SDL_GetWindowFlags(it->second) & SDL_WINDOW_SHOWN) ? it->second : nullptr;
    }

    static bool IsTooltip(HWND hwnd)
    {
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        return std::string(name) == "tooltips_class32";
    }

    // A window of ours that the system gave the keyboard. Without a window manager only the
    // focus that is still there counts: SDL gives it to each window it maps, and we give it
    // straight back to the active window.
    void FocusGained(HWND hwnd)
    {
        if (IsTooltip(hwnd))
            return;
        if (BareX() && !X11HasFocus(ShownSdlWindow(hwnd)))
            return;
        Activate(hwnd);
    }

    // A press in a window of ours that is not active activates it first, as a window manager
    // would (without one nobody else does); a window that answers WM_MOUSEACTIVATE with
    // MA_NOACTIVATE (a menu) stays as it is.
    void ActivateOnClick(POINT screen)
    {
        if (GetCapture() || !BareX())
            return;
        const HWND under = WindowFromPoint(screen);
        const HWND top = under ? TopLevelOf(under) : nullptr;
        if (!top || top == GetActiveWindow() || SdlPopups::IsPopup(top) || IsTooltip(top))
            return;
        const LRESULT answer = SendMessageA(under, WM_MOUSEACTIVATE, WPARAM(top), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
        if (answer == MA_NOACTIVATE || answer == 4 /* MA_NOACTIVATEANDEAT */)
            return;
        Activate(top);
    }

    // The user went to another program or clicked the desktop: the active window lets go of
    // the capture, its menu and its lists (the focus leaves it) and is no longer active.
    void Deactivate()
    {
        const HWND active = GetActiveWindow();
        if (!active)
            return;
        const HWND focus = GetFocus();
        if (focus && (focus == active || IsChild(active, focus)))
            lastFocus_[active] = focus;
        if (const HWND capture = GetCapture())
            SendMessageA(capture, WM_CANCELMODE, 0, 0);
        EndMenu();
        popups_.CancelAll();
        SetFocus(nullptr);
        SetActiveWindow(nullptr);
    }

    std::map<HWND, SDL_Window*> windows_;
    std::map<HWND, HWND> lastFocus_;
    SdlPopups popups_{windows_};
    struct {
        Uint8 button = 0;
        Uint32 time = 0;
        POINT at{0, 0};
        bool second = false;
    } lastClick_;
    POINT pressedAt_{0, 0};  // where the last button was pressed (screen)
    DWORD thread_ = 0;
    int displayFd_ = -1;
    bool lookedForFd_ = false;
    bool wayland_ = false;
    bool x11_ = false;
    // The last X button event, until SDL's own event made of it is read (SDL_SYSWMEVENT).
    GrabbedPointer xButton_;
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
