// The other instance in the single-instance tests: a separate process with a main window of the
// class given (and a popup of it that was active last), or with none. It takes the rendezvous,
// says "ready", answers through its pump, reports when its popup is activated, and ends when
// its standard input closes.
//
//   instance_peer <class name> window|nowindow
#include "platform/win/fdwatch.h"
#include "platform/win/instance.h"
#include "platform/win/windows.h"

#include <cstdio>
#include <cstring>

namespace {

HWND g_popup = nullptr;
bool g_ready = false;  // activations before the rendezvous are the peer's own set-up

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && hwnd == g_popup && g_ready) {
        std::printf("raised %s %s\n", IsWindowVisible(hwnd) ? "visible" : "hidden",
                    GetForegroundWindow() == hwnd ? "foreground" : "background");
        std::fflush(stdout);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const char* className = argv[1];
    if (std::strcmp(argv[2], "window") == 0) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PopupProc;
        wc.lpszClassName = className;
        RegisterClassA(&wc);
        wc.lpszClassName = "InstancePeerPopup";
        RegisterClassA(&wc);
        HWND main = CreateWindowExA(0, className, "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                    nullptr, nullptr);
        g_popup = CreateWindowExA(0, "InstancePeerPopup", "popup", WS_POPUP, 0, 0, 100, 50, main, nullptr,
                                  nullptr, nullptr);
        ShowWindow(g_popup, SW_SHOWNORMAL);
        SetActiveWindow(g_popup);  // the popup was active last...
        SetActiveWindow(nullptr);  // ...before the instance went to the background
    }
    if (velor::platform::BringOtherInstanceForward(className) != velor::platform::OtherInstance::None)
        return 3;
    velor::platform::WatchFd(0, velor::platform::kFdRead, [](uint32_t) { PostQuitMessage(0); });
    g_ready = true;
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    velor::platform::UnwatchFd(0);
    velor::platform::ReleaseInstanceRendezvous();
    return 0;
}
