// The client's executable: the application object and the framework's start.
#include "app/VelorApp.h"

#include "platform/display/paint.h"

namespace {

// Read before the application object exists, as the program always did.
const bool g_layoutsRead = (ReadKeyboardLayouts(), true);

CVelorApp theApp;

}  // namespace

int main(int, char**)
{
    // A real window where a display is; without one the program still runs, headless.
    velor::platform::UseSdlDisplay();
    return AfxWinMain();
}
