// The SDL2 presenter: a real window for every visible top-level window, its pixels copied in at
// every EndPaint/ReleaseDC, and SDL's input turned into window messages. SDL has no descriptor
// to wait on, so while SDL windows exist a 10 ms timer descriptor wakes the pump to read them.
#include "platform/display/display_internal.h"

#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"

#include <SDL.h>

#include <map>
#include <sys/timerfd.h>
#include <unistd.h>

namespace velor::display {

namespace {

WPARAM VirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return WPARAM('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return WPARAM('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return WPARAM(0x70 + (k - SDLK_F1));
    switch (k) {
    case SDLK_RETURN: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_TAB: return 0x09;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_SPACE: return 0x20;
    case SDLK_DELETE: return 0x2E;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 0x11;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    default: return 0;
    }
}

class SdlPresenter : public Presenter {
public:
    ~SdlPresenter() override
    {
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
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer_ < 0)
            return false;
        itimerspec spec{{0, 10'000'000}, {0, 10'000'000}};
        timerfd_settime(timer_, 0, &spec, nullptr);
        velor::platform::WatchFd(timer_, velor::platform::kFdRead, [this](uint32_t) {
            uint64_t ticks;
            while (read(timer_, &ticks, sizeof ticks) > 0) {
            }
            Poll();
        });
        return true;
    }

    void Shown(HWND hwnd, bool visible) override
    {
        if (GetParent(hwnd) && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
            return;
        SDL_Window* w = Window(hwnd, visible);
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

    SDL_Window* Window(HWND hwnd, bool create)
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
        if (w)
            windows_[hwnd] = w;
        return w;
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
        while (SDL_PollEvent(&e)) {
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
                if (HWND h = FromId(e.key.windowID)) {
                    WPARAM vk = VirtualKey(e.key.keysym.sym);
                    if (vk)
                        velor::platform::InjectKey(h, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk);
                }
                break;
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
    int timer_ = -1;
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
