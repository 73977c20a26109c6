// What the SDL2 presenter asks of an X desktop that SDL does not offer: whether a window manager
// runs, the keyboard focus given to a window when none does, and a pointer grab that sees every
// click on the screen while a popup is open. Kept apart from the rest of the backend because
// Xlib's names (Window, None, Bool) clash with ours.
#pragma once

#include <functional>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace velor::display {

// True when a window manager announces itself on the window's screen (_NET_SUPPORTING_WM_CHECK
// names a live window that names itself). False off X11.
bool X11WindowManagerRunning(SDL_Window* window);

// Gives the window the keyboard focus, as a window manager would on a click. Nothing for a
// window that is not mapped, or off X11.
void X11GiveFocus(SDL_Window* window);

// Where the pointer is on the screen now, and the buttons held (Button1Mask...); false off
// X11.
bool X11PointerOnScreen(SDL_Window* window, int* x, int* y, unsigned* buttons);

// Marks `window` as belonging to `owner` (WM_TRANSIENT_FOR): a window manager keeps it above its
// owner, as an owned window stays above its owner on the system.
void X11SetOwner(SDL_Window* window, SDL_Window* owner);

// True while the window has the keyboard focus of the X server.
bool X11HasFocus(SDL_Window* window);

// The next request of the window's display connection: what X11KeepFocus takes back from; 0 off
// X11.
unsigned long X11RequestMark(SDL_Window* window);

// Gives the keyboard back to `keeper`, which had it at `mark`, after `taken` got it since (SDL
// gives it to each window it maps when no window manager runs), and takes the focus events of
// that round trip out of the queue unread: SDL would take the focus loss for the user leaving
// and release every held key, and the gain for the user coming back and press the held modifiers
// again, keys that nobody typed (a lone Alt closes an open menu).
void X11KeepFocus(SDL_Window* taken, SDL_Window* keeper, unsigned long mark);

// A pointer event seen through the grab: the X button (1 left, 3 right; 0 for a motion), press
// or release, and where on the screen.
struct GrabbedPointer {
    int button = 0;
    bool press = false;
    int x = 0, y = 0;
    unsigned buttonsHeld = 0;  // Button1Mask etc. before the event
};
using GrabbedPointerHandler = std::function<void(const GrabbedPointer&)>;

// The X button (1 left, 3 right...), press or release and the place on the screen of a window
// system message that SDL hands on (SDL_SYSWMEVENT, enabled): false for any other message. SDL's
// own button event, which follows, carries where SDL last saw the pointer move, and asking the
// server afterwards gives where the pointer is by then: only the X event knows where the button
// went down.
bool X11ButtonEvent(const SDL_SysWMmsg* message, GrabbedPointer* out);

// Grabs the pointer (for the X display of `window`) on a display connection of its own, so that every motion and click on the
// screen, over another program's window or the bare desktop too, reaches `handler` (on the
// calling thread, from its pump) instead of the window under it. False when the grab cannot be
// had (another client holds one, or no X display). Ends with X11UngrabPointer, or by itself
// when the connection closes.
bool X11GrabPointer(SDL_Window* window, GrabbedPointerHandler handler);
void X11UngrabPointer();
bool X11PointerGrabbed();

}  // namespace velor::display
