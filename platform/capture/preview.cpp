// The preview window: class "VelorCapturePreview", painted with StretchDIBits from the latest
// delivered picture.
#include "platform/capture/preview.h"

#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"

#include <cstring>

namespace velor::platform {

namespace {
// A private message in the WM_APP range, so it stays apart from system messages.
constexpr UINT kRepaintMessage = WM_APP + 0x1C0;
constexpr char kClassName[] = "VelorCapturePreview";
}  // namespace

// Kept alive by the shared_ptr in CapturePreview. The window procedure reaches it only through the
// raw pointer in GWLP_USERDATA, which is null before SetWindowLongPtrA and after the destructor
// clears it.
struct CapturePreview::Shared {
    mutable std::mutex lock;
    std::vector<uint8_t> bits;  // guarded by lock
    int width = 0;
    int height = 0;
    // True while a repaint message is queued. Deliver sets it and the window procedure clears it.
    std::atomic<bool> repaintPosted{false};
    // Points at the owning CapturePreview's m_painted.
    std::atomic<long>* painted = nullptr;
};

namespace {

LRESULT CALLBACK PreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* shared = reinterpret_cast<CapturePreview::Shared*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
    case kRepaintMessage:
        if (shared) {
            // Cleared before invalidating, so a picture delivered after this posts a fresh request
            // instead of being missed.
            shared->repaintPosted = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the picture covers the window
    // BeginPaint and EndPaint run even without shared data, which validates the region so WM_PAINT
    // does not keep coming.
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc && shared) {
            RECT client{};
            GetClientRect(hwnd, &client);
            std::lock_guard lock(shared->lock);
            if (shared->width > 0 && shared->height > 0) {
                BITMAPINFO info{};
                info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
                info.bmiHeader.biWidth = shared->width;
                info.bmiHeader.biHeight = shared->height;
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 24;
                info.bmiHeader.biCompression = BI_RGB;
                // A positive biHeight means bottom-up rows, matching the delivered pictures. The
                // whole picture is scaled to the client rectangle, e.g. 320x240 into a 640x480
                // client doubles each pixel.
                StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, shared->width, shared->height,
                              shared->bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
                if (shared->painted)
                    ++*shared->painted;
            }
        }
        if (dc)
            EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void RegisterPreviewClass()
{
    WNDCLASSA wc{};
    // Registered once per process; later previews find the class and return.
    if (GetClassInfoA(nullptr, kClassName, &wc))
        return;
    wc.lpfnWndProc = PreviewProc;
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
}

}  // namespace

CapturePreview::CapturePreview(HWND parent) : m_shared(std::make_shared<Shared>())
{
    m_shared->painted = &m_painted;
    RegisterPreviewClass();
    RECT client{};
    GetClientRect(parent, &client);
    // No WS_VISIBLE, so the window starts hidden.
    m_hwnd = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, client.right, client.bottom,
                             parent, nullptr, nullptr, nullptr);
    if (m_hwnd)
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_shared.get()));
}

CapturePreview::~CapturePreview()
{
    if (m_hwnd && IsWindow(m_hwnd)) {
        // Cleared before DestroyWindow, so messages sent during destruction find no Shared.
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

void CapturePreview::Deliver(const CaptureFrame& frame)
{
    // A frame shorter than its size needs is dropped. For example, 640x480 needs 1920-byte rows,
    // 921600 bytes in all.
    if (!frame.bits || frame.width <= 0 || frame.height <= 0 ||
        frame.length < CaptureFrameBytes(frame.width, frame.height))
        return;
    {
        std::lock_guard lock(m_shared->lock);
        // Copies exactly that many bytes, leaving out any tail beyond them.
        m_shared->bits.assign(frame.bits, frame.bits + CaptureFrameBytes(frame.width, frame.height));
        m_shared->width = frame.width;
        m_shared->height = frame.height;
    }
    // One request at a time: a slow painter sees the latest picture, not a backlog.
    if (m_hwnd && !m_shared->repaintPosted.exchange(true))
        PostMessageA(m_hwnd, kRepaintMessage, 0, 0);
}

bool CapturePreview::LatestFrame(std::vector<uint8_t>* bits, int* width, int* height) const
{
    std::lock_guard lock(m_shared->lock);
    // Width stays 0 until a valid frame arrives, so false means nothing has been delivered yet;
    // the outputs are then left untouched.
    if (m_shared->width <= 0)
        return false;
    *bits = m_shared->bits;
    *width = m_shared->width;
    *height = m_shared->height;
    return true;
}

}  // namespace velor::platform
