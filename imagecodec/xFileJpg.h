// CxFileJpg: libjpeg's source and destination managers over a CxFile, through one 4096-byte
// transfer buffer. Decoding, a file that ends early gets a made-up end-of-image marker (with
// libjpeg's "Premature end of JPEG file" warning), so a truncated frame still decodes whole;
// an input that is empty from the start is libjpeg's "Empty input file" error.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

class CxFile;

class CxFileJpg : public jpeg_source_mgr, public jpeg_destination_mgr {
public:
    static constexpr size_t kBufferSize = 4096;

    explicit CxFileJpg(CxFile* pFile);
    ~CxFileJpg();
    CxFileJpg(const CxFileJpg&) = delete;
    CxFileJpg& operator=(const CxFileJpg&) = delete;

    jpeg_source_mgr* Source() { return this; }
    jpeg_destination_mgr* Destination() { return this; }

private:
    static void InitSource(j_decompress_ptr cinfo);
    static boolean FillInputBuffer(j_decompress_ptr cinfo);
    static void SkipInputData(j_decompress_ptr cinfo, long count);
    static void TermSource(j_decompress_ptr cinfo);
    static void InitDestination(j_compress_ptr cinfo);
    static boolean EmptyOutputBuffer(j_compress_ptr cinfo);
    static void TermDestination(j_compress_ptr cinfo);

    CxFile* m_pFile;
    JOCTET* m_pBuffer;
    bool m_bStartOfFile = true;
};
