// The descriptor of the display connection behind an SDL window, for the pump to wait on. Kept
// apart from the rest of the backend: SDL_syswm.h brings Xlib's names (Window, None, Bool) in.
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>

namespace velor::display {

int DisplayConnectionFd(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info))
        return -1;
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
        return info.info.x11.display ? ConnectionNumber(info.info.x11.display) : -1;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND: {
        // SDL loaded the client library itself; ask that copy, without linking a second one.
        void* lib = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib)
            return -1;
        using GetFd = int (*)(struct wl_display*);
        auto getFd = reinterpret_cast<GetFd>(dlsym(lib, "wl_display_get_fd"));
        const int fd = getFd && info.info.wl.display ? getFd(info.info.wl.display) : -1;
        dlclose(lib);
        return fd;
    }
#endif
    default:
        return -1;  // dummy, offscreen and the rest: nothing to wait on
    }
}

}  // namespace velor::display
