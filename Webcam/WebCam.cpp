// CWebCam: construction, the camera (the capture "graph"), the preview and the link's Start and
// Stop. Frames are sent and received in WebCamFrames.cpp.
#include "Webcam/WebCam.h"

#include "Webcam/CameraSettingsDlg.h"
#include "Webcam/RecordingPaths.h"
#include "platform/display/paint.h"

#include <cstring>
#include <new>

using velor::platform::CaptureFrame;
using velor::platform::CaptureFrameBytes;
using velor::platform::CapturePreview;
using velor::platform::GetCaptureBackend;

namespace {

// A private message number that BufferCB's producer thread posts to the notify window, so that
// showing the preview again happens on the GUI thread that owns the windows.
constexpr UINT kPreviewBackMessage = WM_APP + 0x1C1;
constexpr char kNotifyClass[] = "VelorWebCamNotify";
constexpr size_t kCaptureFileNameMax = 254;

// Returns the executable's path cut at its last '/' or '\\', whichever comes later, so
// "C:\\app\\x.exe" gives "C:\\app"; with neither separator the path comes back whole.
CString ExecutableFolder()
{
    char path[1024] = {};
    // One byte less than the buffer is passed and the buffer starts zeroed, so a truncated path
    // still ends in a terminator.
    GetModuleFileNameA(nullptr, path, sizeof path - 1);
    char* slash = std::strrchr(path, '/');
    char* backslash = std::strrchr(path, '\\');
    char* cut = slash > backslash ? slash : backslash;
    if (cut)
        *cut = '\0';
    return path;
}

}  // namespace

// ---- the grabber callback ----

CSampleGrabberCB::CSampleGrabberCB(CWebCam* owner) : m_pOwner(owner) { InitializeCriticalSection(&m_cs); }

CSampleGrabberCB::~CSampleGrabberCB() { DeleteCriticalSection(&m_cs); }

HRESULT CSampleGrabberCB::BufferCB(double dblSampleTime, const BYTE* pBuffer, long lBufferSize)
{
    bool previewBack = false;
    EnterCriticalSection(&m_cs);
    // The tick subtraction is unsigned, so it stays correct when GetTickCount wraps. A tick of 0
    // means no received frame is pending. After kWebcamPreviewBackAfterMs without a new one, the
    // tick is cleared so the post happens once per pause.
    if (m_dwReceivedTick && GetTickCount() - m_dwReceivedTick >= kWebcamPreviewBackAfterMs) {
        m_dwReceivedTick = 0;
        previewBack = true;
    }
    LeaveCriticalSection(&m_cs);
    // Nothing here touches a window: the GUI thread brings the preview back.
    if (previewBack)
        m_pOwner->PostPreviewBack();

    if (!m_bCopyEnabled)
        return S_OK;
    if (!pBuffer)
        return E_POINTER;
    if (lBufferSize < 0)
        return E_INVALIDARG;
    EnterCriticalSection(&m_cs);
    // The buffer only grows. A 640x480 BGR24 picture (921600 bytes) allocates it, and a later
    // 320x240 picture (230400 bytes) reuses it with m_lFrameSize set to 230400.
    if (m_lBufferSize < lBufferSize) {
        m_pBuffer.reset();
        m_lBufferSize = 0;
    }
    m_dblSampleTime = dblSampleTime;
    if (!m_pBuffer) {
        // A zero-length picture still gets a one-byte allocation, so m_pBuffer is non-null and the
        // next picture of the same size skips the allocation.
        m_pBuffer.reset(new (std::nothrow) BYTE[lBufferSize > 0 ? lBufferSize : 1]);
        if (!m_pBuffer) {
            m_lBufferSize = 0;
            m_lFrameSize = 0;
            LeaveCriticalSection(&m_cs);
            return E_OUTOFMEMORY;
        }
        m_lBufferSize = lBufferSize;
    }
    std::memcpy(m_pBuffer.get(), pBuffer, static_cast<size_t>(lBufferSize));
    m_lFrameSize = lBufferSize;
    // The header is rebuilt from the size set by SetSize, so CopyFrame always pairs the pixels
    // with the graph's width and height as 24-bit BGR.
    m_bih = BITMAPINFOHEADER{};
    m_bih.biSize = sizeof(BITMAPINFOHEADER);
    m_bih.biWidth = m_lWidth;
    m_bih.biHeight = m_lHeight;
    m_bih.biPlanes = 1;
    m_bih.biBitCount = 24;
    LeaveCriticalSection(&m_cs);
    return S_OK;
}

size_t CSampleGrabberCB::CopyFrame(BYTE* out, size_t capacity)
{
    size_t written = 0;
    EnterCriticalSection(&m_cs);
    // need is the 40-byte header plus the picture. A 921600-byte picture needs 921640 bytes of
    // capacity, otherwise nothing is written and 0 comes back.
    const size_t need = sizeof(BITMAPINFOHEADER) + static_cast<size_t>(m_lFrameSize);
    if (m_lFrameSize > 0 && need <= capacity) {
        std::memcpy(out, &m_bih, sizeof(BITMAPINFOHEADER));
        std::memcpy(out + sizeof(BITMAPINFOHEADER), m_pBuffer.get(), static_cast<size_t>(m_lFrameSize));
        written = need;
    }
    LeaveCriticalSection(&m_cs);
    return written;
}

// HandOnReceivedFrame uses the returned previous value: 0 tells it that this is the first received
// frame since a pause.
DWORD CSampleGrabberCB::ExchangeReceivedTick(DWORD tick)
{
    EnterCriticalSection(&m_cs);
    const DWORD previous = m_dwReceivedTick;
    m_dwReceivedTick = tick;
    LeaveCriticalSection(&m_cs);
    return previous;
}

void CSampleGrabberCB::SetSize(long width, long height)
{
    EnterCriticalSection(&m_cs);
    m_lWidth = width;
    m_lHeight = height;
    LeaveCriticalSection(&m_cs);
}

void CSampleGrabberCB::Clear()
{
    // The buffer stays allocated; only the picture length and the received tick are forgotten, so
    // CopyFrame returns 0 until a new picture arrives.
    EnterCriticalSection(&m_cs);
    m_lFrameSize = 0;
    m_dwReceivedTick = 0;
    LeaveCriticalSection(&m_cs);
}

// ---- the camera object ----

CWebCam::CWebCam(CWebcamLinkPort* pLink, CWebcamWindowsPort* pWindows)
    : m_pLink(pLink), m_pWindows(pWindows), m_strAppFolder(ExecutableFolder()), m_grabberCB(this)
{
    // m_csFile must exist before any graph is built, because BuildCaptureGraph and the producer
    // both take it.
    InitializeCriticalSection(&m_csFile);
    if (m_pLink)
        m_pLink->RegisterWebCam(this);
}

CWebCam::~CWebCam()
{
    // Unregistering first keeps the link from calling into an object that is being torn down.
    if (m_pLink)
        m_pLink->RegisterWebCam(nullptr);
    // Releasing the graph stops the producer, so no BufferCB or PostPreviewBack runs during the
    // rest of the destruction.
    ReleaseCaptureGraph();
    m_pViewer.reset();
    if (m_hNotify && IsWindow(m_hNotify)) {
        // Zeroing the user data makes NotifyProc find a null owner for any preview-back message
        // still in the queue.
        SetWindowLongPtrA(m_hNotify, GWLP_USERDATA, 0);
        DestroyWindow(m_hNotify);
    }
    DeleteCriticalSection(&m_csFile);
}

LRESULT CALLBACK CWebCam::NotifyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPreviewBackMessage) {
        auto* self = reinterpret_cast<CWebCam*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        // exchange(false) folds several posted messages into a single show of the preview.
        if (self && self->m_bPreviewBackPending.exchange(false))
            self->HideOwnPreview(FALSE);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void CWebCam::CreateNotifyWindow()
{
    // Made with the first graph, on the GUI thread, before any producer can post to it; the
    // object may be created before the program's windows can be.
    if (m_hNotify)
        return;
    WNDCLASSA wc{};
    // The class is registered once per process; a later CWebCam finds it and reuses it.
    if (!GetClassInfoA(nullptr, kNotifyClass, &wc)) {
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = kNotifyClass;
        RegisterClassA(&wc);
    }
    // A zero-size popup with no parent that is never shown; it only exists to receive posted
    // messages.
    m_hNotify = CreateWindowExA(0, kNotifyClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_hNotify)
        SetWindowLongPtrA(m_hNotify, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void CWebCam::PostPreviewBack()
{
    // The flag is set before the post so that NotifyProc sees it. Without a notify window the flag
    // simply stays set.
    m_bPreviewBackPending = true;
    if (m_hNotify)
        PostMessageA(m_hNotify, kPreviewBackMessage, 0, 0);
}

HRESULT CWebCam::FindCaptureDevice()
{
    if (m_pCamera)
        return S_OK;  // the graph's camera is bound already; replacing it would pull it from under the producer
    HRESULT hr = E_FAIL;
    auto* backend = GetCaptureBackend();
    // The first device that opens becomes the camera. When the list is empty or no device opens,
    // hr stays E_FAIL.
    for (const auto& device : backend->Devices()) {
        std::string error;
        auto session = backend->Open(device.id, &error);
        if (session) {
            m_strDeviceName = device.name.c_str();
            m_pCamera = std::move(session);
            return S_OK;
        }
    }
    return hr;
}

BOOL CWebCam::HasCaptureDevice()
{
    if (m_pCamera)
        return TRUE;  // the graph holds it
    const BOOL found = SUCCEEDED(FindCaptureDevice());
    // The probe opens a camera only to learn that one exists, then lets it go again.
    m_pCamera.reset();
    return found;
}

HRESULT CWebCam::BuildCaptureGraph(LPCSTR lpszFileName)
{
    // The recording flags and the rates of 2 are reset on every call, even when the graph already
    // exists and E_FAIL follows.
    m_bRecordReceived = m_bRecordSent = m_bCompressSent = m_bCompressReceived = FALSE;
    m_nReceivedAviRate = m_nSentAviRate = 2;
    // The name is cut to kCaptureFileNameMax characters.
    m_strCaptureFileName = lpszFileName ? CString(lpszFileName).Left(kCaptureFileNameMax) : CString();
    if (m_pCamera)
        return E_FAIL;

    HRESULT hr = FindCaptureDevice();
    if (FAILED(hr))
        return hr;
    CreateNotifyWindow();
    const int width = m_pCamera->Width();
    const int height = m_pCamera->Height();

    if (lpszFileName) {
        // The camera's own file: frames reach it only while SetRecording has it on.
        CString path = PrepareRecordingFolder(m_strAppFolder, WebcamRecordingFolder::Sent) + m_strCaptureFileName;
        EnterCriticalSection(&m_csFile);
        // The writer is installed under m_csFile because OnCapturedPicture may append through it
        // on the producer thread. The movie's rate is the camera's frames per second.
        m_pCaptureFile = std::make_unique<CAviMovieWriter>(path, 0, static_cast<DWORD>(m_pCamera->FramesPerSecond()));
        LeaveCriticalSection(&m_csFile);
        m_bFileOutput = TRUE;
    }
    // SetSize comes before Clear so the first picture after the build gets a header of the new
    // size.
    m_grabberCB.SetSize(width, height);
    m_grabberCB.Clear();

    if (!m_hPreviewWindow)
        return S_OK;  // built; ShowPreview runs it
    m_pPreview = std::make_unique<CapturePreview>(m_hPreviewWindow);  // the preview window's size
    if (!m_pPreview->Window())
        return E_FAIL;
    ShowWindow(m_pPreview->Window(), SW_SHOW);
    return RunCamera();
}

HRESULT CWebCam::RunCamera()
{
    if (m_pCamera->IsRunning())
        return S_OK;
    // Sized from what the camera delivers, once for the life of the graph.
    const size_t need = sizeof(BITMAPINFOHEADER) + CaptureFrameBytes(m_pCamera->Width(), m_pCamera->Height());
    // The buffer holds the header plus one full camera frame, the capacity that CopyFrame needs.
    if (m_workBuffer.size() != need)
        m_workBuffer.assign(need, 0);
    std::string error;
    const bool started = m_pCamera->Start(
        [this](const CaptureFrame& frame) {
            // Each frame runs on the producer thread. BufferCB keeps a copy for SendFrame, then
            // OnCapturedPicture feeds the preview and the camera's own file. BufferCB's result is
            // not checked.
            m_grabberCB.BufferCB(frame.sampleTime, frame.bits, static_cast<long>(frame.length));
            OnCapturedPicture(frame);
        },
        &error);
    return started ? S_OK : E_FAIL;
}

void CWebCam::ReleaseCaptureGraph()
{
    if (m_pCamera) {
        m_pCamera->Stop();  // joins the producer: nothing below races with it
        // The order is preview, camera, then the file under its lock, all after the producer has
        // stopped.
        m_pPreview.reset();
        m_pCamera.reset();
        EnterCriticalSection(&m_csFile);
        m_pCaptureFile.reset();
        LeaveCriticalSection(&m_csFile);
        m_bFileOutput = FALSE;
        m_bCaptureFileOn = FALSE;
        m_grabberCB.Clear();
        // Swapping with an empty vector frees the buffer's memory; RunCamera sizes it again for
        // the next graph.
        std::vector<BYTE>().swap(m_workBuffer);
    }
    // The sent and received writers end even when no camera was open.
    m_pReceivedWriter.reset();
    m_pSentWriter.reset();
}

HRESULT CWebCam::SetRecording(BOOL bOn)
{
    // The sent recording follows bOn only in room-share mode. The camera's own file follows it
    // only when the graph was built with a file name.
    if (m_nMode == WEBCAM_MODE_ROOM_SHARE)
        m_bRecordSent = bOn;
    if (m_pCamera && m_bFileOutput)
        m_bCaptureFileOn = bOn;
    return S_OK;
}

void CWebCam::OnCapturedPicture(const CaptureFrame& frame)
{
    if (m_pPreview)
        m_pPreview->Deliver(frame);
    // The atomic flag is checked first so that frames skip the lock while recording is off.
    if (m_bCaptureFileOn) {
        EnterCriticalSection(&m_csFile);
        if (m_pCaptureFile)
            m_pCaptureFile->AppendFrame(24, frame.width, frame.height, const_cast<uint8_t*>(frame.bits));
        LeaveCriticalSection(&m_csFile);
    }
}

void CWebCam::ShowPreview()
{
    if (!m_hPreviewWindow || !m_pCamera)
        return;
    if (!m_pPreview) {
        m_pPreview = std::make_unique<CapturePreview>(m_hPreviewWindow);
    } else if (GetParent(m_pPreview->Window()) != m_hPreviewWindow) {
        SetParent(m_pPreview->Window(), m_hPreviewWindow);
    }
    HWND preview = m_pPreview->Window();
    if (!preview)
        return;
    RECT rc{};
    GetClientRect(preview, &rc);
    // A sender's preview is 320x240. Otherwise it keeps the preview's client width, falling back
    // to 320 when that width is 0, and the height is 240.
    const int width = m_nMode == WEBCAM_MODE_SENDER ? 320 : (rc.right > 0 ? rc.right : 320);
    MoveWindow(preview, 0, 0, width, 240, TRUE);
    ShowWindow(preview, SW_SHOW);
    RunCamera();
}

void CWebCam::HideOwnPreview(BOOL bHide)
{
    if (!m_pPreview || !m_pPreview->Window())
        return;
    HWND preview = m_pPreview->Window();
    if (bHide) {
        ShowWindow(preview, SW_HIDE);
    } else {
        // SW_SHOWNOACTIVATE and HWND_TOP raise the preview above the received picture without
        // taking focus.
        ShowWindow(preview, SW_SHOWNOACTIVATE);
        SetWindowPos(preview, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void CWebCam::ShowPropertyPage(HWND hParent)
{
    if (!m_pCamera)
        return;  // no camera: nothing to adjust
    CCameraSettingsDlg dialog(m_pCamera.get(), m_strDeviceName, CWnd::FromHandle(hParent));
    dialog.DoModal();
}

HRESULT CWebCam::Start(BOOL bIsSender, BOOL bViaServer)
{
    // A sender through the server is the room share, any other sender is SENDER, and everything
    // else is VIEWER.
    if (bIsSender && bViaServer)
        m_nMode = WEBCAM_MODE_ROOM_SHARE;
    else
        m_nMode = bIsSender ? WEBCAM_MODE_SENDER : WEBCAM_MODE_VIEWER;
    // Room share sets the mode but makes no viewer window and returns E_FAIL. The link still
    // counts the camera object as started, so its Stop later runs.
    if (m_nMode == WEBCAM_MODE_ROOM_SHARE || m_pViewer)
        return E_FAIL;  // the share window exists already; one viewer window at a time
    if (!m_pWindows)
        return E_FAIL;
    HRESULT hrGraph = S_OK;
    m_pViewer = m_pWindows->CreateViewer(this, bIsSender, &hrGraph);
    if (!m_pViewer)
        return E_FAIL;
    // The viewer exists, but a failed graph build in the window is still returned as the result.
    return hrGraph;
}

HRESULT CWebCam::Stop()
{
    try {
        // Releasing the graph first stops the producer before the images and the viewer that it
        // could reach go away.
        ReleaseCaptureGraph();
        m_imgReceived.Destroy();
        m_imgSent.Destroy();
        m_pViewer.reset();
        m_reader.Reset();
        // Idle mode makes SendFrame and OnData do nothing until the next Start.
        m_nMode = WEBCAM_MODE_IDLE;
        return S_OK;
    } catch (...) {
        // Any exception from the teardown is shown in a box over the main window when there is
        // one, and Stop returns E_FAIL.
        MessageBoxA(m_pWindows ? m_pWindows->GetMainWindow() : nullptr, "exception", "", MB_OK);
        return E_FAIL;
    }
}
