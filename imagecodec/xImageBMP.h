// CxImageBMP: Windows bitmaps in and out. Decoding takes a file with its 14-byte header or a bare
// DIB (how the webcam hands over each camera picture), every header size from the OS/2 core
// header to V5, 1, 4 and 8 bits raw or run-length, 16 bits with or without masks, 24 and 32
// bits, bottom-up or top-down. Everything read is bounded by the picture and by the input: a
// short file leaves zero pixels behind, never old memory or a read past the end.
#pragma once

#include "imagecodec/xImage.h"

class CxImageBMP : public CxImage {
public:
    CxImageBMP() : CxImage(CXIMAGE_FORMAT_BMP) {}

    BOOL Decode(CxFile* hFile);
    // A file header, the 40-byte header, the palette and the pixels as stored.
    BOOL Encode(CxFile* hFile);

private:
    struct BmpHeader;
    bool ReadHeader(CxFile* hFile, BmpHeader& bmp);
    bool ReadRle(CxFile* hFile, int bitsPerCode);
    void Read16(CxFile* hFile, const DWORD masks[3], long fileStride);
    bool Read32(CxFile* hFile);
};
