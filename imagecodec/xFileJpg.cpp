/*
 * Adapts a CxFile to libjpeg's input and output callbacks. The object is itself both managers, so
 * each static callback recovers it by downcasting the pointer libjpeg passes in cinfo->src or
 * cinfo->dest. Reading and writing share one buffer, refilled from or emptied to the CxFile one
 * block at a time.
 */
#include "imagecodec/xFileJpg.h"

#include "imagecodec/xFile.h"

#include <jerror.h>

namespace {

CxFileJpg* FromSource(j_decompress_ptr cinfo)
{
    return static_cast<CxFileJpg*>(cinfo->src);
}

CxFileJpg* FromDestination(j_compress_ptr cinfo)
{
    return static_cast<CxFileJpg*>(cinfo->dest);
}

}  // namespace

CxFileJpg::CxFileJpg(CxFile* pFile) : jpeg_source_mgr{}, jpeg_destination_mgr{}, m_pFile(pFile)
{
    m_pBuffer = new JOCTET[kBufferSize];
    jpeg_source_mgr::init_source = InitSource;
    jpeg_source_mgr::fill_input_buffer = FillInputBuffer;
    jpeg_source_mgr::skip_input_data = SkipInputData;
    jpeg_source_mgr::resync_to_restart = jpeg_resync_to_restart;
    jpeg_source_mgr::term_source = TermSource;
    jpeg_destination_mgr::init_destination = InitDestination;
    jpeg_destination_mgr::empty_output_buffer = EmptyOutputBuffer;
    jpeg_destination_mgr::term_destination = TermDestination;
}

CxFileJpg::~CxFileJpg()
{
    delete[] m_pBuffer;
}

void CxFileJpg::InitSource(j_decompress_ptr cinfo)
{
    CxFileJpg* self = FromSource(cinfo);
    // Lets the first refill tell an input that is empty from one that ended early.
    self->m_bStartOfFile = true;
    self->next_input_byte = nullptr;
    self->bytes_in_buffer = 0;
}

boolean CxFileJpg::FillInputBuffer(j_decompress_ptr cinfo)
{
    CxFileJpg* self = FromSource(cinfo);
    size_t got = self->m_pFile->Read(self->m_pBuffer, 1, kBufferSize);
    // ERREXIT leaves through libjpeg's error handler and does not return here.
    if (got == 0) {
        if (self->m_bStartOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        self->m_pBuffer[0] = 0xFF;
        self->m_pBuffer[1] = JPEG_EOI;
        got = 2;
    }
    self->next_input_byte = self->m_pBuffer;
    self->bytes_in_buffer = got;
    self->m_bStartOfFile = false;
    return TRUE;
}

void CxFileJpg::SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    CxFileJpg* self = FromSource(cinfo);
    // Each refill yields at least two bytes, even at the end of input, so count shrinks and the
    // loop ends. Skipping 5000 with 100 buffered drops those 100, then 4096, and leaves 804 to
    // skip in the third block.
    while (static_cast<size_t>(count) > self->bytes_in_buffer) {
        count -= static_cast<long>(self->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    self->next_input_byte += count;
    self->bytes_in_buffer -= static_cast<size_t>(count);
}

void CxFileJpg::TermSource(j_decompress_ptr)
{
}

void CxFileJpg::InitDestination(j_compress_ptr cinfo)
{
    CxFileJpg* self = FromDestination(cinfo);
    self->next_output_byte = self->m_pBuffer;
    self->free_in_buffer = kBufferSize;
}

boolean CxFileJpg::EmptyOutputBuffer(j_compress_ptr cinfo)
{
    CxFileJpg* self = FromDestination(cinfo);
    // Called only when the buffer is full, so the whole block goes out.
    if (self->m_pFile->Write(self->m_pBuffer, 1, kBufferSize) != kBufferSize)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    self->next_output_byte = self->m_pBuffer;
    self->free_in_buffer = kBufferSize;
    return TRUE;
}

void CxFileJpg::TermDestination(j_compress_ptr cinfo)
{
    CxFileJpg* self = FromDestination(cinfo);
    // The tail no full-buffer call wrote: 5000 bytes of output leave 904 here after one 4096-byte
    // block.
    size_t used = kBufferSize - self->free_in_buffer;
    if (used > 0 && self->m_pFile->Write(self->m_pBuffer, 1, used) != used)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    self->m_pFile->Flush();
    // Error() is non-zero once the stream's position lies past its end.
    if (self->m_pFile->Error())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}
