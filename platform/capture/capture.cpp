// The backend of the process, chosen once from the environment unless a test installs one.
#include "platform/capture/capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velor::platform {
namespace {

std::mutex g_backendLock;
std::unique_ptr<CaptureBackend> g_backend;

std::unique_ptr<CaptureBackend> BackendFromEnvironment()
{
    const char* choice = std::getenv("VELOR_CAMERA");
    if (choice && std::strcmp(choice, "synthetic") == 0) {
        int width = 640;
        int height = 480;
        if (const char* size = std::getenv("VELOR_CAMERA_SIZE")) {
            int w = 0;
            int h = 0;
            // A size the pattern cannot be drawn at falls back to the default.
            if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096) {
                width = w;
                height = h;
            }
        }
        return MakeSyntheticCaptureBackend(width, height);
    }
    if (choice && std::strcmp(choice, "v4l2") == 0)
        return MakeV4l2CaptureBackend();
    return MakeNoneCaptureBackend();
}

}  // namespace

void SetCaptureBackend(std::unique_ptr<CaptureBackend> backend)
{
    std::lock_guard lock(g_backendLock);
    g_backend = std::move(backend);
}

CaptureBackend* GetCaptureBackend()
{
    std::lock_guard lock(g_backendLock);
    if (!g_backend)
        g_backend = BackendFromEnvironment();
    return g_backend.get();
}

}  // namespace velor::platform
