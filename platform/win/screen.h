// The screen the layer reports through GetSystemMetrics. Headless: 1024 x 768 until a test or
// the display backend sets another size.
#pragma once

namespace velor::platform {

void SetScreenSize(int width, int height);
int ScreenWidth();
int ScreenHeight();

}  // namespace velor::platform
