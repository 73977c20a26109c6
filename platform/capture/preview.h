// The own camera's preview: a child window of ours that paints the latest picture of a capture
// session, stretched to its size. Pictures may come from any thread: Deliver keeps a copy under
// a lock and posts one repaint request; the window paints on its own (GUI) thread.
#pragma once

#include "platform/capture/capture.h"
#include "platform/win/windows.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velor::platform {

class CapturePreview {
public:
    // Creates the child window in `parent`, hidden, at 0, 0 with the parent's client size.
    explicit CapturePreview(HWND parent);
    // Destroys the window. The session that delivers must be stopped first.
    ~CapturePreview();
    CapturePreview(const CapturePreview&) = delete;
    CapturePreview& operator=(const CapturePreview&) = delete;

    HWND Window() const { return m_hwnd; }
    // Any thread: the next picture to paint.
    void Deliver(const CaptureFrame& frame);
    // The latest picture delivered (bottom-up BGR24), for tests and screenshots.
    bool LatestFrame(std::vector<uint8_t>* bits, int* width, int* height) const;
    long FramesPainted() const { return m_painted.load(); }

    struct Shared;  // what the window procedure reaches through the window's user data

private:
    HWND m_hwnd = nullptr;
    std::shared_ptr<Shared> m_shared;
    std::atomic<long> m_painted{0};
};

}  // namespace velor::platform
