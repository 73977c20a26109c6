// CxImageJPG: baseline JFIF JPEG in and out through libjpeg (the 6b interface), over a CxFile.
// libjpeg's rows are top-down RGB; the image's are bottom-up BGR. A libjpeg error returns here by
// a long jump with the library's message as the image's last error.
#pragma once

#include "imagecodec/xExif.h"
#include "imagecodec/xImage.h"

#include <memory>

struct jpeg_compress_struct;
struct jpeg_decompress_struct;
class CxFileJpg;

// Bits of the JPEG option word (CxImage::SetCodecOption with CXIMAGE_FORMAT_JPG). The program
// leaves it 0: sequential frames.
enum : DWORD {
    ENCODE_PROGRESSIVE = 0x1,  // progressive scans (jpeg_simple_progression)
};

class CxImageJPG : public CxImage {
public:
    CxImageJPG();
    ~CxImageJPG() override;

    BOOL Decode(CxFile* hFile);
    BOOL Encode(CxFile* hFile);

    // What the EXIF reader found in the last decoded file.
    const ExifInfoStruct& GetExifInfo() const { return m_exifinfo; }
    const CxExifReader* GetExifReader() const { return m_exif.get(); }

private:
    bool DecodeWith(jpeg_decompress_struct& cinfo, CxFileJpg& source);
    bool EncodeWith(jpeg_compress_struct& cinfo, CxFileJpg& destination, bool grey);

    ExifInfoStruct m_exifinfo;
    std::unique_ptr<CxExifReader> m_exif;
};
