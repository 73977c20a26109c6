// The V4L2 backend with its device calls and device paths given (tests script a camera).
#pragma once

#include "platform/capture/capture.h"
#include "platform/capture/v4l2_io.h"

namespace velor::platform {

std::unique_ptr<CaptureBackend> MakeV4l2CaptureBackend(std::shared_ptr<V4l2Io> io, std::vector<std::string> paths);

}  // namespace velor::platform
