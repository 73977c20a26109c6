#include "Webcam/MovieHolder.h"

BEGIN_MESSAGE_MAP(CMovieHolder, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CMovieHolder::Redraw()
{
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMovieHolder::OnPaint()
{
    CxImage* image = m_imageSource ? m_imageSource() : nullptr;
    if (!image || !image->IsValid()) {
        Default();
        return;
    }
    {
        CPaintDC dc(this);
        RECT rc{};
        ::GetClientRect(m_hWnd, &rc);
        image->Stretch(dc.m_hDC, 0, 0, rc.right, rc.bottom, SRCCOPY);
    }
    ++m_nPainted;
    AppendToRecording(*image);
}

void CMovieHolder::AppendToRecording(const CxImage& image)
{
    CAviMovieWriter* writer = m_writerSource ? m_writerSource() : nullptr;
    if (!writer)
        return;
    // A copy is resampled: the camera object's picture keeps its own size for the next paint
    // and for the window's information fields.
    CxImage frame(image);
    if (!frame.Resample(kRecordWidth, kRecordHeight, CXIMAGE_RESAMPLE_NEAREST))
        return;
    writer->AppendFrame(frame.GetBpp(), static_cast<int>(frame.GetWidth()), static_cast<int>(frame.GetHeight()),
                        frame.GetBits());
}
