// The X desktop beneath the SDL2 presenter: the window manager's presence, the keyboard focus
// when no manager gives it, and the pointer grab of an open popup.
#include "platform/display/desktop_x11.h"

#include "platform/win/fdwatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

namespace velor::display {

namespace {

struct SdlX11 {
    Display* display = nullptr;
    ::Window window = 0;
};

SdlX11 X11Of(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return {};
    return SdlX11{info.info.x11.display, info.info.x11.window};
}

// Errors of requests about windows that may be gone (a manager that quit) are answered here
// instead of ending the process, as Xlib's default handler would.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The window that a window's _NET_SUPPORTING_WM_CHECK names, or 0.
::Window CheckWindowOf(Display* d, ::Window w, Atom check)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_WINDOW && format == 32 && count == 1)
            named = ::Window(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return named;
}

struct Grab {
    Display* display = nullptr;  // kept open between tries while a grab is wanted
    int fd = -1;
    bool grabbed = false;
    GrabbedPointerHandler handler;
};

Grab& TheGrab()
{
    static auto* grab = new Grab;
    return *grab;
}

void ReadGrabbedEvents()
{
    Grab& g = TheGrab();
    while (g.display && XPending(g.display)) {
        XEvent e;
        XNextEvent(g.display, &e);
        GrabbedPointer p;
        if (e.type == ButtonPress || e.type == ButtonRelease) {
            p.button = int(e.xbutton.button);
            p.press = e.type == ButtonPress;
            p.x = e.xbutton.x_root;
            p.y = e.xbutton.y_root;
            p.buttonsHeld = e.xbutton.state;
        } else if (e.type == MotionNotify) {
            p.x = e.xmotion.x_root;
            p.y = e.xmotion.y_root;
            p.buttonsHeld = e.xmotion.state;
        } else {
            continue;
        }
        // The handler may end the grab (the menu closes): call a copy.
        GrabbedPointerHandler handler = g.handler;
        if (handler)
            handler(p);
    }
}

}  // namespace

bool X11WindowManagerRunning(SDL_Window* window)
{
    const SdlX11 x = X11Of(window);
    if (!x.display)
        return false;
    auto* old = XSetErrorHandler(IgnoreError);
    const Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window named = CheckWindowOf(x.display, DefaultRootWindow(x.display), check);
    // A manager that died leaves the property behind; its window, gone, names nothing.
    const bool running = named != 0 && CheckWindowOf(x.display, named, check) == named;
    XSync(x.display, False);
    XSetErrorHandler(old);
    return running;
}

void X11GiveFocus(SDL_Window* window)
{
    const SdlX11 x = X11Of(window);
    if (!x.display)
        return;
    auto* old = XSetErrorHandler(IgnoreError);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(x.display, x.window, &attrs) && attrs.map_state == IsViewable) {
        // Back to the desktop, not to nothing, when this window goes: the keys then reach the
        // window under the pointer rather than no one.
        XSetInputFocus(x.display, x.window, RevertToPointerRoot, CurrentTime);
    }
    XSync(x.display, False);
    XSetErrorHandler(old);
}

bool X11ButtonEvent(const SDL_SysWMmsg* message, GrabbedPointer* out)
{
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& e = message->msg.x11.event;
    if (e.type != ButtonPress && e.type != ButtonRelease)
        return false;
    out->button = int(e.xbutton.button);
    out->press = e.type == ButtonPress;
    out->x = e.xbutton.x_root;
    out->y = e.xbutton.y_root;
    out->buttonsHeld = e.xbutton.state;
    return true;
}

bool X11PointerOnScreen(SDL_Window* window, int* x, int* y, unsigned* buttons)
{
    const SdlX11 sx = X11Of(window);
    if (!sx.display)
        return false;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(sx.display, DefaultRootWindow(sx.display), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return false;
    *x = rootX;
    *y = rootY;
    *buttons = mask;
    return true;
}

void X11SetOwner(SDL_Window* window, SDL_Window* owner)
{
    const SdlX11 w = X11Of(window), o = X11Of(owner);
    if (!w.display || !o.display)
        return;
    XSetTransientForHint(w.display, w.window, o.window);
    XFlush(w.display);
}

bool X11HasFocus(SDL_Window* window)
{
    const SdlX11 x = X11Of(window);
    if (!x.display)
        return false;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    return focus == x.window;
}

unsigned long X11RequestMark(SDL_Window* window)
{
    const SdlX11 x = X11Of(window);
    return x.display ? NextRequest(x.display) : 0;
}

namespace {

struct RoundTrip {
    ::Window taken = 0, keeper = 0;
    unsigned long mark = 0;
};

Bool IsRoundTripFocusEvent(Display*, XEvent* e, XPointer arg)
{
    const auto* trip = reinterpret_cast<const RoundTrip*>(arg);
    if (long(e->xany.serial - trip->mark) < 0)
        return False;  // from before the round trip: the user's own
    if (e->type == KeymapNotify)
        return True;  // follows each focus gain
    return (e->type == FocusIn || e->type == FocusOut) &&
           (e->xfocus.window == trip->taken || e->xfocus.window == trip->keeper);
}

}  // namespace

void X11KeepFocus(SDL_Window* taken, SDL_Window* keeper, unsigned long mark)
{
    const SdlX11 t = X11Of(taken), k = X11Of(keeper);
    if (!t.display || !k.display || t.display != k.display)
        return;
    auto* old = XSetErrorHandler(IgnoreError);
    XSetInputFocus(k.display, k.window, RevertToPointerRoot, CurrentTime);
    XSync(k.display, False);  // every event of the round trip is in the queue now
    RoundTrip trip{t.window, k.window, mark};
    XEvent e;
    while (XCheckIfEvent(k.display, &e, IsRoundTripFocusEvent, reinterpret_cast<XPointer>(&trip))) {
    }
    XSetErrorHandler(old);
}

bool X11GrabPointer(SDL_Window* window, GrabbedPointerHandler handler)
{
    Grab& g = TheGrab();
    g.handler = std::move(handler);
    if (g.grabbed)
        return true;
    const SdlX11 sdl = X11Of(window);
    if (!sdl.display)
        return false;
    // SDL may have let go of a grab of its own (the one it holds while a button is down)
    // without sending that yet.
    XSync(sdl.display, False);
    if (!g.display) {
        g.display = XOpenDisplay(nullptr);
        if (!g.display)
            return false;
        g.fd = ConnectionNumber(g.display);
        velor::platform::WatchFd(g.fd, velor::platform::kFdRead, [](uint32_t) { ReadGrabbedEvents(); });
    }
    // Another client's grab (a press still held) makes this fail: the caller tries again later.
    g.grabbed = XGrabPointer(g.display, DefaultRootWindow(g.display), False,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, 0,
                             0, CurrentTime) == GrabSuccess;
    XFlush(g.display);
    return g.grabbed;
}

void X11UngrabPointer()
{
    Grab& g = TheGrab();
    if (!g.display)
        return;
    velor::platform::UnwatchFd(g.fd);
    if (g.grabbed)
        XUngrabPointer(g.display, CurrentTime);
    XCloseDisplay(g.display);  // flushes the release
    g = Grab{};
}

bool X11PointerGrabbed() { return TheGrab().grabbed; }

}  // namespace velor::display
