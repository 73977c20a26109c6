#include "imagecodec/xImageJPG.h"

#include "imagecodec/xFile.h"
#include "imagecodec/xFileJpg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg's standard error manager with error_exit replaced: the message goes into the image's
// last error and control jumps back into the encode or decode call.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
    char* text;
    size_t textSize;
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    err->pub.format_message(cinfo, message);
    snprintf(err->text, err->textSize, "%s", message);
    longjmp(err->setjmp_buffer, 1);
}

// The codec shows and logs nothing; warnings are counted by libjpeg all the same.
void OutputMessage(j_common_ptr)
{
}

// A progressive file may hold any number of scans, each a pass over the whole picture: a few
// kilobytes could keep the decoder busy for minutes. Real files have a dozen scans or so.
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
        snprintf(err->text, err->textSize, "JPEG has more than %d scans", kMaxScans);
        longjmp(err->setjmp_buffer, 1);
    }
}

void InstallErrorManager(jpeg_common_struct& cinfo, JpegErrorManager& err, char* text, size_t size)
{
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    err.text = text;
    err.textSize = size;
}

}  // namespace

CxImageJPG::CxImageJPG() : CxImage(CXIMAGE_FORMAT_JPG)
{
}

CxImageJPG::~CxImageJPG() = default;

BOOL CxImageJPG::Decode(CxFile* hFile)
{
    if (!hFile) {
        SetLastErrorText("null file handler");
        return FALSE;
    }
    // The EXIF reader goes first, over the same bytes; what it finds never decides the decode.
    long position = hFile->Tell();
    m_exif = std::make_unique<CxExifReader>();
    m_exif->DecodeExif(hFile);
    m_exifinfo = m_exif->GetInfo();
    hFile->Seek(position, kSeekSet);

    CxFileJpg source(hFile);
    jpeg_decompress_struct cinfo;
    return DecodeWith(cinfo, source) ? TRUE : FALSE;
}

// No object with a destructor lives in this frame: libjpeg's errors long-jump into it.
bool CxImageJPG::DecodeWith(jpeg_decompress_struct& cinfo, CxFileJpg& source)
{
    JpegErrorManager err;
    InstallErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), err, info.szLastError,
                        sizeof info.szLastError);
    if (setjmp(err.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress = {};
    progress.progress_monitor = LimitScans;
    cinfo.progress = &progress;
    cinfo.src = source.Source();
    jpeg_read_header(&cinfo, TRUE);

    cinfo.scale_num = 1;
    cinfo.scale_denom = info.nJpegScale ? info.nJpegScale : 1;
    // The image keeps blue, green, red: libjpeg-turbo writes that order itself, straight into
    // the image's rows, with the same values as its red-first output.
    if (cinfo.out_color_space == JCS_RGB)
        cinfo.out_color_space = JCS_EXT_BGR;

    if (info.nEscape == kCxImageEscapeDimensionsOnly) {
        jpeg_calc_output_dimensions(&cinfo);
        head.biWidth = static_cast<LONG>(cinfo.output_width);
        head.biHeight = static_cast<LONG>(cinfo.output_height);
        SetLastErrorText("output dimensions returned");
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // Checked before libjpeg allocates anything for the picture.
    if (cinfo.image_width > kCxImageMaxDecodeSide || cinfo.image_height > kCxImageMaxDecodeSide) {
        SetLastErrorText(kCxImageTooLarge);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_calc_output_dimensions(&cinfo);
    int components = cinfo.output_components;
    if (components != 1 && components != 3 && components != 4) {
        SetLastErrorText("JPEG output must have 1, 3 or 4 components");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);

    if (!Create(cinfo.output_width, cinfo.output_height, 8 * components, CXIMAGE_FORMAT_JPG)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (components == 1)
        SetGrayPalette();

    // Only the four-component (CMYK) rows go through a row of libjpeg's; the others are
    // decoded in place.
    JSAMPARRAY buffer = components == 4
                            ? cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                      cinfo.output_width * components, 1)
                            : nullptr;
    DWORD height = GetHeight();
    for (DWORD row = 0; row < height; ++row) {
        if (info.nEscape) {
            SetLastErrorText("Cancelled");
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        // The first decoded row is the top of the picture: the last row in memory.
        BYTE* dest = GetBits(height - 1 - row);
        if (components != 4) {
            JSAMPROW into = dest;
            jpeg_read_scanlines(&cinfo, &into, 1);
            continue;
        }
        jpeg_read_scanlines(&cinfo, buffer, 1);
        const BYTE* src = buffer[0];
        for (DWORD x = 0; x < cinfo.output_width; ++x, src += 4, dest += 3) {
            unsigned k = src[3];
            dest[0] = static_cast<BYTE>(src[2] * k / 255);
            dest[1] = static_cast<BYTE>(src[1] * k / 255);
            dest[2] = static_cast<BYTE>(src[0] * k / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    // A three-component picture that libjpeg would not convert to colour came out in its order.
    if (components == 3 && cinfo.out_color_space != JCS_EXT_BGR)
        for (DWORD row = 0; row < height; ++row)
            SwapRedBlue(GetBits(row), static_cast<long>(GetEffWidth()));

    // The resolution: EXIF's when the file had it, else the JFIF density.
    if (m_exifinfo.IsExif && m_exifinfo.Xresolution > 0 && m_exifinfo.Yresolution > 0) {
        float perInch = m_exifinfo.ResolutionUnit == 3 ? 2.54f : 1.0f;
        SetXDPI(static_cast<long>(std::min(m_exifinfo.Xresolution * perInch, 65535.0f)));
        SetYDPI(static_cast<long>(std::min(m_exifinfo.Yresolution * perInch, 65535.0f)));
    } else if (cinfo.density_unit == 1) {
        SetXDPI(cinfo.X_density);
        SetYDPI(cinfo.Y_density);
    } else if (cinfo.density_unit == 2) {
        SetXDPI(static_cast<long>(cinfo.X_density * 2.54 + 0.5));
        SetYDPI(static_cast<long>(cinfo.Y_density * 2.54 + 0.5));
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

BOOL CxImageJPG::Encode(CxFile* hFile)
{
    if (EncodeSafeCheck(hFile))
        return FALSE;
    // Only an 8-bit grey ramp is written as greyscale: its indices are its grey levels. Every
    // other palette picture is refused, and so is any depth but 24 bits without a palette.
    bool grey = GetNumColors() != 0;
    if (grey ? !(GetBpp() == 8 && IsGrayScale()) : GetBpp() != 24) {
        SetLastErrorText("JPEG can save only RGB or GreyScale images");
        return FALSE;
    }
    CxFileJpg destination(hFile);
    jpeg_compress_struct cinfo;
    return EncodeWith(cinfo, destination, grey) ? TRUE : FALSE;
}

// No object with a destructor lives in this frame: libjpeg's errors long-jump into it.
bool CxImageJPG::EncodeWith(jpeg_compress_struct& cinfo, CxFileJpg& destination, bool grey)
{
    JpegErrorManager err;
    InstallErrorManager(*reinterpret_cast<jpeg_common_struct*>(&cinfo), err, info.szLastError,
                        sizeof info.szLastError);
    if (setjmp(err.setjmp_buffer)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = destination.Destination();

    cinfo.image_width = GetWidth();
    cinfo.image_height = GetHeight();
    cinfo.input_components = grey ? 1 : 3;
    // The rows are blue, green, red, which libjpeg-turbo reads as they are.
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    if (GetCodecOption(CXIMAGE_FORMAT_JPG) & ENCODE_PROGRESSIVE)
        jpeg_simple_progression(&cinfo);
    jpeg_set_quality(&cinfo, GetJpegQuality(), FALSE);
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(std::clamp(GetXDPI(), 1L, 65535L));
    cinfo.Y_density = static_cast<UINT16>(std::clamp(GetYDPI(), 1L, 65535L));
    jpeg_start_compress(&cinfo, TRUE);

    DWORD height = GetHeight();
    for (DWORD row = 0; row < height; ++row) {
        // From the top of the picture, the last row in memory, down; libjpeg only reads it.
        JSAMPROW from = GetBits(height - 1 - row);
        jpeg_write_scanlines(&cinfo, &from, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
