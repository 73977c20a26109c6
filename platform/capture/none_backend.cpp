// The default backend: no camera. Every open fails, so the program takes its no-camera path.
#include "platform/capture/capture.h"

namespace velor::platform {
namespace {

class NoneCaptureBackend : public CaptureBackend {
public:
    const char* Name() const override { return "none"; }
    std::vector<CaptureDevice> Devices() override { return {}; }
    std::unique_ptr<CaptureSession> Open(const std::string&, std::string* error) override
    {
        if (error)
            *error = "no camera (set VELOR_CAMERA to synthetic or v4l2)";
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<CaptureBackend> MakeNoneCaptureBackend() { return std::make_unique<NoneCaptureBackend>(); }

}  // namespace velor::platform
