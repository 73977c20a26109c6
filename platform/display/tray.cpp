// Shell_NotifyIcon: the icons' state, and the real tray on X11 while the SDL2 backend runs there.
#include "platform/display/shellapi.h"

#include "platform/display/paint.h"
#include "platform/display/tray_x11.h"
#include "platform/res/resource.h"
#include "platform/win/winbase.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Compared against X server timestamps in milliseconds, so two presses up to 500 apart pair into a
// double click.
constexpr unsigned long kDoubleClickMs = 500;  // as the system's default double-click time
constexpr int kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3;

struct Icons {
    std::mutex lock;
    std::vector<velor::platform::TrayIconState> shown;
};

// The list is allocated once and never deleted, so calls made late in the process still find it.
Icons& AllIcons()
{
    static auto* icons = new Icons;
    return *icons;
}

// Icons are told apart by the pair of window and id; callers hold icons.lock while using the
// returned iterator.
std::vector<velor::platform::TrayIconState>::iterator Find(Icons& icons, HWND hwnd, UINT id)
{
    return std::find_if(icons.shown.begin(), icons.shown.end(),
                        [&](const velor::platform::TrayIconState& s) { return s.hwnd == hwnd && s.id == id; });
}

// The real tray exists only on the SDL backend with the x11 video driver; any other driver gives
// false, and Add then fails on the SDL display.
bool RealTray()
{
    if (!velor::platform::UsingSdlDisplay())
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

// szTip need not be terminated, so strnlen caps the length at the 64 bytes of the array.
std::string Tip(const NOTIFYICONDATAA& data) { return std::string(data.szTip, strnlen(data.szTip, sizeof data.szTip)); }

// The X server's button events as mouse messages, pairing presses into double clicks.
velor::display::TrayButtonHandler ButtonsOf(HWND hwnd, UINT id)
{
    struct Last {
        int button = 0;
        unsigned long timeMs = 0;
        bool doubled = false;
    };
    // The shared_ptr lets every copy of the returned handler share one press history, one per
    // icon.
    auto last = std::make_shared<Last>();
    return [hwnd, id, last](int button, bool press, unsigned long timeMs) {
        UINT message = 0;
        if (button == kButtonLeft || button == kButtonRight) {
            bool left = button == kButtonLeft;
            if (press) {
                // Left presses at 1000 and 1300 give DOWN then DBLCLK (300 <= 500); a third at
                // 1400 sees doubled set and is a plain DOWN. A timestamp earlier than the last
                // wraps the unsigned difference to a huge value, so no pair forms.
                bool dbl = !last->doubled && last->button == button && timeMs - last->timeMs <= kDoubleClickMs;
                message = dbl ? (left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK) : (left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN);
                last->doubled = dbl;  // a third press starts a new pair
                last->button = button;
                last->timeMs = timeMs;
            } else {
                message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
            }
        } else if (button == kButtonMiddle) {
            constexpr UINT kMiddleButtonUp = 0x0208;  // WM_MBUTTONUP
            message = press ? WM_MBUTTONDOWN : kMiddleButtonUp;
        }
        // Other buttons, such as the wheel, leave message 0 and post nothing.
        if (message)
            velor::platform::ClickTrayIcon(hwnd, id, message);
    };
}

// keep holds the surface alive so that view.pixels stays valid while the image is used.
struct Image {
    velor::display::TrayImage view;
    std::shared_ptr<velor::platform::Surface> keep;
};

// A null or unknown icon fails; an icon without an image still succeeds, leaving view.pixels null.
bool ImageOf(HICON icon, Image* out, int* resource)
{
    velor::platform::CursorInfo info;
    if (!icon || !velor::platform::GetCursorInfoOf(reinterpret_cast<HCURSOR>(icon), info))
        return false;
    *resource = info.resourceId;
    out->keep = info.image;
    if (info.image)
        out->view = velor::display::TrayImage{info.image->width, info.image->height, info.image->pixels.data()};
    return true;
}

// A tray host that starts after us is told to every window, as the desktop's "TaskbarCreated"
// broadcast, so that a window whose icon could not be added (or was lost with the host that
// went away) adds it now.
void WatchTrayHosts()
{
    // Each Add calls this again; the callbacks are replaced, and the root window is selected only
    // once.
    velor::display::X11TrayWatchHosts(
        [] { PostMessageA(HWND_BROADCAST, RegisterWindowMessageA("TaskbarCreated"), 0, 0); },
        [](unsigned long lost) {
            Icons& icons = AllIcons();
            std::lock_guard<std::mutex> guard(icons.lock);
            // The lost icon's state goes too, so NIM_MODIFY now fails and a later NIM_ADD after
            // TaskbarCreated is not refused as a duplicate.
            std::erase_if(icons.shown, [&](const velor::platform::TrayIconState& s) { return s.x11Window == lost; });
        });
}

BOOL Add(const NOTIFYICONDATAA& data)
{
    velor::platform::TrayIconState s;
    s.hwnd = data.hWnd;
    s.id = data.uID;
    s.callbackMessage = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
    s.tip = (data.uFlags & NIF_TIP) ? Tip(data) : std::string();
    Image image;
    if (!(data.uFlags & NIF_ICON) || !ImageOf(data.hIcon, &image, &s.iconResource))
        return FALSE;
    s.icon = data.hIcon;
    {
        Icons& icons = AllIcons();
        std::lock_guard<std::mutex> guard(icons.lock);
        // The duplicate check takes the lock only briefly; the X calls below run without it, and
        // the lock is taken again to append.
        if (Find(icons, s.hwnd, s.id) != icons.shown.end())
            return FALSE;
    }
    if (RealTray()) {
        if (!image.view.pixels)
            return FALSE;
        WatchTrayHosts();
        s.x11Window = velor::display::X11TrayAdd(image.view, s.tip, ButtonsOf(s.hwnd, s.id));
        if (!s.x11Window)
            return FALSE;  // no tray host: the program goes on without an icon
    } else if (velor::platform::UsingSdlDisplay()) {
        return FALSE;  // a desktop without an X11 tray
    }
    Icons& icons = AllIcons();
    std::lock_guard<std::mutex> guard(icons.lock);
    icons.shown.push_back(std::move(s));
    return TRUE;
}

BOOL Modify(const NOTIFYICONDATAA& data)
{
    Image image;
    int resource = 0;
    // The image is resolved before locking, so a bad icon fails without touching any state.
    if ((data.uFlags & NIF_ICON) && !ImageOf(data.hIcon, &image, &resource))
        return FALSE;
    unsigned long window = 0;
    std::string tip = Tip(data);
    {
        Icons& icons = AllIcons();
        std::lock_guard<std::mutex> guard(icons.lock);
        auto it = Find(icons, data.hWnd, data.uID);
        if (it == icons.shown.end())
            return FALSE;
        if (data.uFlags & NIF_MESSAGE)
            it->callbackMessage = data.uCallbackMessage;
        if (data.uFlags & NIF_TIP)
            it->tip = tip;
        if (data.uFlags & NIF_ICON) {
            it->icon = data.hIcon;
            it->iconResource = resource;
        }
        // The X window is copied out so that the X call runs after the lock is released.
        window = it->x11Window;
    }
    if (window)
        velor::display::X11TrayModify(window, (data.uFlags & NIF_ICON) && image.view.pixels ? &image.view : nullptr,
                                      (data.uFlags & NIF_TIP) ? &tip : nullptr);
    return TRUE;
}

BOOL Delete(const NOTIFYICONDATAA& data)
{
    unsigned long window = 0;
    {
        Icons& icons = AllIcons();
        std::lock_guard<std::mutex> guard(icons.lock);
        auto it = Find(icons, data.hWnd, data.uID);
        if (it == icons.shown.end())
            return FALSE;
        window = it->x11Window;
        // The state is erased under the lock before the X window is destroyed outside it.
        icons.shown.erase(it);
    }
    if (window)
        velor::display::X11TrayDelete(window);
    return TRUE;
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (message) {
    case NIM_ADD:
        return Add(*data);
    case NIM_MODIFY:
        return Modify(*data);
    case NIM_DELETE:
        return Delete(*data);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

std::vector<velor::platform::TrayIconState> velor::platform::TrayIcons()
{
    Icons& icons = AllIcons();
    std::lock_guard<std::mutex> guard(icons.lock);
    // A copy is returned so that callers read it without holding the lock.
    return icons.shown;
}

bool velor::platform::ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage)
{
    UINT callback = 0;
    {
        Icons& icons = AllIcons();
        std::lock_guard<std::mutex> guard(icons.lock);
        auto it = Find(icons, hwnd, id);
        if (it == icons.shown.end())
            return false;
        callback = it->callbackMessage;
    }
    // wParam carries the icon's id and lParam the mouse message; an icon added without NIF_MESSAGE
    // posts nothing and gives false.
    return callback != 0 && PostMessageA(hwnd, callback, id, LPARAM(mouseMessage));
}
