// CMovieHolder: the picture control of the webcam windows. It paints a picture stretched into
// itself and, while a recorder is attached, appends every painted picture (at 320 x 240) to it,
// repaints that no new frame caused included.
//
// The picture and the recorder belong to the camera object, which may replace or delete them
// between two paints; the holder therefore asks for them at paint time through the sources it
// is given, and never keeps a pointer of its own.
#pragma once

#include "Webcam/AviMovieWriter.h"
#include "imagecodec/xImage.h"
#include "platform/controls/afxcmn.h"

#include <functional>

class CMovieHolder : public CStatic {
public:
    using ImageSource = std::function<CxImage*()>;
    using WriterSource = std::function<CAviMovieWriter*()>;

    // Recordings are made at this size, whatever the size of the control.
    static constexpr long kRecordWidth = 320;
    static constexpr long kRecordHeight = 240;

    // The picture to paint; null (or a source that answers null) paints the control's own way.
    void SetImageSource(ImageSource source) { m_imageSource = std::move(source); }
    // The recorder to append each painted picture to; null detaches it.
    void AttachWriter(WriterSource source) { m_writerSource = std::move(source); }
    BOOL IsWriterAttached() const { return static_cast<bool>(m_writerSource); }
    // Invalidates the whole control, background included.
    void Redraw();

    long GetPaintCount() const { return m_nPainted; }

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    void AppendToRecording(const CxImage& image);

    ImageSource m_imageSource;
    WriterSource m_writerSource;
    long m_nPainted = 0;  // pictures painted (not counting the empty control)
};
