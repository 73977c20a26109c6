// The freedesktop system tray on X11, kept apart from the rest of the layer because Xlib's names
// (Window, None, Bool) clash with ours: a tray icon is a small X window of our own that the tray
// host (the owner of the selection _NET_SYSTEM_TRAY_S<screen>) embeds through XEmbed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velor::display {

// An icon's pixels: 0x00RRGGBB, top-down rows; magenta (0xFF00FF) shows the tray behind it.
struct TrayImage {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr;
};

// A mouse button pressed or released over an icon (X button number, X server time in ms).
using TrayButtonHandler = std::function<void(int button, bool press, unsigned long timeMs)>;

// Docks a new icon; 0 when there is no X display or no tray host. The handler runs on the
// calling thread, inside its message pump (the display connection is watched there).
unsigned long X11TrayAdd(const TrayImage& image, const std::string& tip, TrayButtonHandler onButton);
// A new image and tip (either may be null); false for an icon that is gone.
bool X11TrayModify(unsigned long icon, const TrayImage* image, const std::string* tip);
void X11TrayDelete(unsigned long icon);

// Watches the screen for a tray host that starts (or starts again): `onHost` runs on the
// calling thread, from its pump, each time one takes the tray selection; `onLost` runs for an
// icon whose host went away (the icon is gone then, as X11TrayDelete would leave it). Calling
// it again replaces both.
void X11TrayWatchHosts(std::function<void()> onHost, std::function<void(unsigned long icon)> onLost);

// For tests: the X window that the tray host embedded the icon into (0 while not embedded),
// and the colour the icon shows at a point of its window (-1 when it cannot be read).
unsigned long X11TrayEmbedder(unsigned long icon);
long X11TrayPixel(unsigned long icon, int x, int y);

}  // namespace velor::display
