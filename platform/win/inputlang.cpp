// The handler of input-language requests that the default window procedure calls.
#include "platform/win/backend.h"

#include <atomic>

namespace {

std::atomic<velor::platform::InputLanguageRequestHandler> g_handler{nullptr};

}  // namespace

void velor::platform::SetInputLanguageRequestHandler(InputLanguageRequestHandler handler) { g_handler = handler; }

velor::platform::InputLanguageRequestHandler velor::platform::GetInputLanguageRequestHandler() { return g_handler; }
