// CWebCam's frames: SendFrame (picture -> JPEG -> webcam frame -> link), OnData (link bytes ->
// frames -> decoded pictures -> windows) and the recordings of both directions.
#include "Webcam/WebCam.h"

#include "Webcam/RecordingPaths.h"

#include <cstdlib>

namespace {

struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
};

bool ModeSends(int mode)
{
    return mode == WEBCAM_MODE_SENDER || mode == WEBCAM_MODE_VIEWER_SENDING || mode == WEBCAM_MODE_ROOM_SHARE;
}

}  // namespace

BOOL CWebCam::ViewerVisible() { return m_pViewer && m_pViewer->IsWindowVisible(); }

std::unique_ptr<CAviMovieWriter> CWebCam::MakeWriter(int folder, BOOL compress, int rate)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const CString path =
        PrepareRecordingFolder(m_strAppFolder, folder == 0 ? WebcamRecordingFolder::Sent : WebcamRecordingFolder::Received) +
        FormatRecordingName(RecordingFile::Recorder, now);
    return std::make_unique<CAviMovieWriter>(path, compress ? CAviMovieWriter::kCodecMsvc : 0,
                                             static_cast<DWORD>(rate > 0 ? rate : 2));
}

BOOL CWebCam::SendFrame()
{
    try {
        // A closed window ends the link.
        if ((m_nMode == WEBCAM_MODE_SENDER && m_pViewer && !m_pViewer->IsWindowVisible()) ||
            (m_nMode == WEBCAM_MODE_ROOM_SHARE && (!m_pWindows || !m_pWindows->IsShareWindowVisible()))) {
            if (m_pLink)
                m_pLink->StopLink();
            return FALSE;
        }
        // Only a sending mode with a link that carries frames sends.
        if (!ModeSends(m_nMode) || !m_pLink || !m_pLink->IsStreaming() || m_workBuffer.empty())
            return FALSE;

        const size_t size = m_grabberCB.CopyFrame(m_workBuffer.data(), m_workBuffer.size());
        if (!size || !m_imgSent.Decode(m_workBuffer.data(), static_cast<DWORD>(size), CXIMAGE_FORMAT_BMP))
            return FALSE;

        // Halved in a room and unless the viewer window asks for full size.
        const bool fullSize = m_nMode != WEBCAM_MODE_ROOM_SHARE && m_pViewer && m_pViewer->IsFullSize();
        const long halfWidth = static_cast<long>(m_imgSent.GetWidth() / 2);
        const long halfHeight = static_cast<long>(m_imgSent.GetHeight() / 2);
        if (!fullSize && halfWidth > 0 && halfHeight > 0)
            m_imgSent.Resample(halfWidth, halfHeight, CXIMAGE_RESAMPLE_NEAREST);

        if ((m_nMode == WEBCAM_MODE_SENDER || m_nMode == WEBCAM_MODE_VIEWER_SENDING) && m_pViewer)
            m_imgSent.SetJpegQuality(static_cast<BYTE>(m_pViewer->GetQuality()));
        else if (m_nMode == WEBCAM_MODE_ROOM_SHARE)
            m_imgSent.SetJpegQuality(static_cast<BYTE>(m_pWindows ? m_pWindows->GetShareQuality() : 50));

        BYTE* encoded = nullptr;
        long length = 0;
        const BOOL ok = m_imgSent.Encode(encoded, length, CXIMAGE_FORMAT_JPG);
        std::unique_ptr<BYTE, FreeDeleter> jpeg(encoded);
        if (!ok || length <= 0) {
            m_imgSent.Destroy();
            return FALSE;
        }
        {
            std::vector<BYTE> frame = BuildWebcamFrame(jpeg.get(), static_cast<DWORD>(length));
            if (m_nMode == WEBCAM_MODE_SENDER && ViewerVisible())
                m_pViewer->ShowFrame(static_cast<DWORD>(frame.size()), FALSE);
            m_pLink->Send(frame.data(), static_cast<int>(frame.size()));  // the link reports its own failures
        }
        RecordSentFrame();
        m_imgSent.Destroy();
        return TRUE;
    } catch (...) {
        m_imgSent.Destroy();
        return FALSE;
    }
}

void CWebCam::RecordSentFrame()
{
    if (!m_bRecordSent && !m_pSentWriter)
        return;
    if (!m_pSentWriter)
        m_pSentWriter = MakeWriter(0, m_bCompressSent, m_nSentAviRate);
    // Once made, the writer goes on recording until the graph is released.
    if (!m_imgSent.Resample(320, 240, CXIMAGE_RESAMPLE_NEAREST))
        return;
    m_pSentWriter->AppendFrame(m_imgSent.GetBpp(), static_cast<int>(m_imgSent.GetWidth()),
                               static_cast<int>(m_imgSent.GetHeight()), m_imgSent.GetBits());
}

void CWebCam::CreateReceivedWriterIfAsked()
{
    if (m_bRecordReceived && !m_pReceivedWriter)
        m_pReceivedWriter = MakeWriter(1, m_bCompressReceived, m_nReceivedAviRate);
}

HRESULT CWebCam::OnData(const BYTE* pData, DWORD dwLength)
{
    if ((m_nMode == WEBCAM_MODE_VIEWER || m_nMode == WEBCAM_MODE_VIEWER_SENDING) && m_pViewer &&
        !m_pViewer->IsWindowVisible()) {
        if (m_pLink)
            m_pLink->StopLink();
        return S_OK;
    }
    if (m_nMode == WEBCAM_MODE_ROOM_SHARE && (!m_pWindows || !m_pWindows->ShareWindowExists())) {
        if (m_pLink)
            m_pLink->StopLink();
        return S_OK;
    }
    HRESULT last = S_OK;
    if (pData && dwLength)
        m_reader.Feed(pData, dwLength, [&](const BYTE* jpeg, DWORD length) { HandOnReceivedFrame(jpeg, length, &last); });
    return last;
}

void CWebCam::HandOnReceivedFrame(const BYTE* jpeg, DWORD length, HRESULT* lastResult)
{
    m_imgReceived.Destroy();
    // An empty frame or one that does not decode shows nothing; the stream goes on.
    const bool decoded =
        length > 0 && m_imgReceived.Decode(const_cast<BYTE*>(jpeg), length, CXIMAGE_FORMAT_JPG);
    *lastResult = decoded ? S_OK : E_FAIL;
    if (!decoded)
        return;
    if (m_nMode == WEBCAM_MODE_ROOM_SHARE) {
        if (!m_pWindows || !m_pWindows->IsShareWindowVisible())
            return;
        DWORD now = GetTickCount();
        if (now == 0)
            now = 1;  // 0 means "no frame pending"
        // The first frame after a pause replaces the own preview.
        if (m_grabberCB.ExchangeReceivedTick(now) == 0)
            HideOwnPreview(TRUE);
        CreateReceivedWriterIfAsked();
        m_pWindows->UpdateSharedWebcamView();
        return;
    }
    // A frame that completes before the viewer window exists is dropped.
    if (!ViewerVisible())
        return;
    CreateReceivedWriterIfAsked();
    m_pViewer->ShowFrame(length, TRUE);
}
