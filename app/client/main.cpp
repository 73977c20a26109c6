// The client's executable: the application object and the framework's start, in a real window.
#include "app/VelorApp.h"

#include "platform/display/paint.h"

#include <cstdio>

namespace {

// Read before the application object exists, as the program always did.
const bool g_layoutsRead = (ReadKeyboardLayouts(), true);

CVelorApp theApp;

}  // namespace

int main(int, char**)
{
    if (!velor::platform::UseSdlDisplay()) {
        std::fputs("velor: no display could be opened; run it in a desktop session (or under Xvfb).\n", stderr);
        return 1;
    }
    const int status = AfxWinMain();
    // The display goes while this thread's window state still exists.
    velor::platform::DetachDisplay();
    return status;
}
