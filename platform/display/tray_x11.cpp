// System-tray icons on X11 (the freedesktop system tray protocol over XEmbed), with a display
// connection of their own, watched by the pump of the thread that made the first icon.
#include "platform/display/tray_x11.h"

#include "platform/display/display_internal.h"
#include "platform/win/fdwatch.h"
#include "platform/win/winbase.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velor::display {

namespace {

constexpr long kRequestDock = 0;       // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;      // XEMBED_MAPPED in _XEMBED_INFO's flags
constexpr int kDefaultSize = 22;       // until the host gives the icon its size

struct Icon {
    ::Window window = 0;
    int width = kDefaultSize, height = kDefaultSize;
    std::vector<uint32_t> pixels;
    int imageWidth = 0, imageHeight = 0;
    TrayButtonHandler onButton;
};

struct Tray {
    Display* display = nullptr;
    int fd = -1;
    std::map<::Window, Icon> icons;
    bool drainAsked = false;  // a run of HandleEvents is queued on the pump
    // Hosts that come and go, watched on the root window once anyone asked.
    bool watchingHosts = false;
    std::function<void()> onHost;
    std::function<void(unsigned long)> onLost;
};

Tray& TheTray()
{
    static auto* tray = new Tray;
    return *tray;
}

void HandleEvents();

// Xlib reads every event that arrived while it waits for a reply (XSync, XQueryTree...) into
// its own queue, where the connection's fd no longer shows them: the host's Expose of a freshly
// docked icon would wait there until some later event. The pump is asked to handle them; not
// at once, since a click handler must not run inside one of our own calls.
void HandleQueuedSoon(Display* d)
{
    Tray& t = TheTray();
    if (t.drainAsked || QLength(d) == 0)
        return;
    t.drainAsked = velor::platform::RunOnThread(GetCurrentThreadId(), [] {
        TheTray().drainAsked = false;
        HandleEvents();
    });
}

// X errors of our own requests (a host that went away between two calls) must not end the
// process as Xlib's default handler would; they are caught around each of our calls.
int g_lastError = 0;
int CatchError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : m_display(d)
    {
        XSync(d, False);
        g_lastError = 0;
        m_old = XSetErrorHandler(CatchError);
    }
    ~ErrorTrap()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_old);
        HandleQueuedSoon(m_display);
    }
    bool Failed()
    {
        XSync(m_display, False);
        return g_lastError != 0;
    }

private:
    Display* m_display;
    int (*m_old)(Display*, XErrorEvent*) = nullptr;
};

void Draw(Display* d, Icon& icon)
{
    XClearWindow(d, icon.window);
    if (icon.pixels.empty())
        return;
    GC gc = XCreateGC(d, icon.window, 0, nullptr);
    // Nearest pixel, centred, square: the icon keeps its shape in whatever slot the host gives.
    const int side = std::min(icon.width, icon.height);
    const int ox = (icon.width - side) / 2, oy = (icon.height - side) / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint32_t p = icon.pixels[size_t(y * icon.imageHeight / side) * size_t(icon.imageWidth) +
                                     size_t(x * icon.imageWidth / side)];
            if ((p & 0xFFFFFF) == 0xFF00FF)
                continue;
            XSetForeground(d, gc, p & 0xFFFFFF);
            XDrawPoint(d, icon.window, gc, ox + x, oy + y);
        }
    }
    XFreeGC(d, gc);
    XFlush(d);
}

// The freedesktop tray's announcement of a new host: a MANAGER client message on the root
// window naming the tray selection of this screen.
bool IsNewHost(Display* d, const XClientMessageEvent& m)
{
    const int screen = DefaultScreen(d);
    if (m.window != RootWindow(d, screen) || m.message_type != XInternAtom(d, "MANAGER", False) || m.format != 32)
        return false;
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    return Atom(m.data.l[1]) == XInternAtom(d, selection.c_str(), False);
}

void DropIcon(Tray& t, ::Window w)
{
    {
        ErrorTrap trap(t.display);
        XDestroyWindow(t.display, w);
    }
    t.icons.erase(w);
}

void HandleEvents()
{
    Tray& t = TheTray();
    while (t.display && XPending(t.display)) {
        XEvent e;
        XNextEvent(t.display, &e);
        if (e.type == ClientMessage && IsNewHost(t.display, e.xclient)) {
            std::function<void()> onHost = t.onHost;  // it may add icons: call a copy
            if (onHost)
                onHost();
            continue;
        }
        auto it = t.icons.find(e.xany.window);
        if (it == t.icons.end())
            continue;
        Icon& icon = it->second;
        switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0)
                Draw(t.display, icon);
            break;
        case ReparentNotify:
            // The host went away and the server gave the icon back to the root window: it is
            // no longer in any tray, and is taken off the screen rather than left on the desktop.
            if (e.xreparent.parent == DefaultRootWindow(t.display)) {
                const ::Window lost = icon.window;
                DropIcon(t, lost);
                std::function<void(unsigned long)> onLost = t.onLost;
                if (onLost)
                    onLost(lost);
            }
            break;
        case ConfigureNotify:
            icon.width = e.xconfigure.width;
            icon.height = e.xconfigure.height;
            Draw(t.display, icon);
            break;
        case ButtonPress:
        case ButtonRelease: {
            // The tray menu opens where the pointer is, which only this event tells.
            NotePointerAt(POINT{e.xbutton.x_root, e.xbutton.y_root});
            // The handler may delete this very icon: call a copy.
            TrayButtonHandler handler = icon.onButton;
            if (handler)
                handler(int(e.xbutton.button), e.type == ButtonPress, e.xbutton.time);
            break;
        }
        default:
            break;
        }
    }
}

bool Open()
{
    Tray& t = TheTray();
    if (t.display)
        return true;
    t.display = XOpenDisplay(nullptr);
    if (!t.display)
        return false;
    t.fd = ConnectionNumber(t.display);
    velor::platform::WatchFd(t.fd, velor::platform::kFdRead, [](uint32_t) { HandleEvents(); });
    return true;
}

void CloseIfUnused()
{
    Tray& t = TheTray();
    if (!t.display || !t.icons.empty() || t.watchingHosts)
        return;
    velor::platform::UnwatchFd(t.fd);
    XCloseDisplay(t.display);
    t.display = nullptr;
    t.fd = -1;
}

void SetImage(Icon& icon, const TrayImage& image)
{
    icon.imageWidth = image.width;
    icon.imageHeight = image.height;
    icon.pixels.assign(image.pixels, image.pixels + size_t(image.width) * size_t(image.height));
}

}  // namespace

unsigned long X11TrayAdd(const TrayImage& image, const std::string& tip, TrayButtonHandler onButton)
{
    if (!image.pixels || image.width <= 0 || image.height <= 0 || !Open())
        return 0;
    Tray& t = TheTray();
    Display* d = t.display;
    const int screen = DefaultScreen(d);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    ::Window host = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
    if (host == 0) {
        CloseIfUnused();
        return 0;
    }
    // The trap ends before the display may be closed.
    ::Window w = 0;
    bool failed = false;
    {
        ErrorTrap trap(d);
        XSetWindowAttributes attrs{};
        attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
        attrs.background_pixmap = ParentRelative;
        w = XCreateWindow(d, RootWindow(d, screen), 0, 0, kDefaultSize, kDefaultSize, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWEventMask | CWBackPixmap, &attrs);
        XStoreName(d, w, tip.c_str());
        long info[2] = {kXEmbedVersion, kXEmbedMapped};
        Atom xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);
        XChangeProperty(d, w, xembedInfo, xembedInfo, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info), 2);
        XSizeHints hints{};
        hints.flags = PMinSize;
        hints.min_width = hints.min_height = 16;
        XSetWMNormalHints(d, w, &hints);

        XEvent dock{};
        dock.xclient.type = ClientMessage;
        dock.xclient.window = host;
        dock.xclient.message_type = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
        dock.xclient.format = 32;
        dock.xclient.data.l[0] = CurrentTime;
        dock.xclient.data.l[1] = kRequestDock;
        dock.xclient.data.l[2] = long(w);
        XSendEvent(d, host, False, NoEventMask, &dock);
        failed = trap.Failed();  // the host went away meanwhile
        if (failed)
            XDestroyWindow(d, w);
    }
    if (failed) {
        CloseIfUnused();
        return 0;
    }
    Icon& icon = t.icons[w];
    icon.window = w;
    icon.onButton = std::move(onButton);
    SetImage(icon, image);
    return w;
}

bool X11TrayModify(unsigned long id, const TrayImage* image, const std::string* tip)
{
    Tray& t = TheTray();
    auto it = t.icons.find(::Window(id));
    if (!t.display || it == t.icons.end())
        return false;
    ErrorTrap trap(t.display);
    if (image && image->pixels)
        SetImage(it->second, *image);
    if (tip)
        XStoreName(t.display, it->second.window, tip->c_str());
    Draw(t.display, it->second);
    return true;
}

void X11TrayDelete(unsigned long id)
{
    Tray& t = TheTray();
    auto it = t.icons.find(::Window(id));
    if (!t.display || it == t.icons.end())
        return;
    {
        ErrorTrap trap(t.display);
        XDestroyWindow(t.display, it->second.window);
    }
    t.icons.erase(it);
    CloseIfUnused();
}

void X11TrayWatchHosts(std::function<void()> onHost, std::function<void(unsigned long)> onLost)
{
    if (!Open())
        return;
    Tray& t = TheTray();
    t.onHost = std::move(onHost);
    t.onLost = std::move(onLost);
    if (t.watchingHosts)
        return;
    t.watchingHosts = true;
    // Other clients select on the root window too; StructureNotify is shared.
    XSelectInput(t.display, DefaultRootWindow(t.display), StructureNotifyMask);
    XFlush(t.display);
}

unsigned long X11TrayEmbedder(unsigned long id)
{
    Tray& t = TheTray();
    if (!t.display || !t.icons.count(::Window(id)))
        return 0;
    ErrorTrap trap(t.display);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(t.display, ::Window(id), &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent == root ? 0 : parent;
}

long X11TrayPixel(unsigned long id, int x, int y)
{
    Tray& t = TheTray();
    if (!t.display || !t.icons.count(::Window(id)))
        return -1;
    HandleEvents();  // draws what the host asked for so far
    ErrorTrap trap(t.display);
    XImage* image = XGetImage(t.display, ::Window(id), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    long pixel = long(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

}  // namespace velor::display
