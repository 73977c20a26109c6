// The per-frame path of the webcam at 320 x 240, against libjpeg-turbo alone on the same frame.
//
// Sending: a camera picture (a bare 24-bit DIB) is decoded as BMP, halved by nearest pixel and
// encoded as JPEG at quality 50. Receiving: a frame is decoded and resampled to 320 x 240 for
// the recorder. The baselines are libjpeg's own compress and decompress of the same pixels with
// its memory managers and nothing else; the "ratio" counter is our time over theirs, both timed
// in the same iterations.
#include "imagecodec/xImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

using Clock = std::chrono::steady_clock;

// A camera picture: a 40-byte header and 24-bit rows bottom-up, with some texture.
std::vector<BYTE> CameraDib()
{
    std::vector<BYTE> dib(40 + kWidth * kHeight * 3);
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(dib.data(), &h, 40);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            BYTE* p = dib.data() + 40 + (y * kWidth + x) * 3;
            p[0] = BYTE(x * 3 + y);
            p[1] = BYTE((x * y) >> 4);
            p[2] = BYTE(255 - y + ((x / 8 + y / 8) & 1) * 40);
        }
    return dib;
}

// Top-down RGB rows of a picture, as libjpeg takes them.
std::vector<BYTE> RgbRows(const CxImage& image)
{
    std::vector<BYTE> rgb;
    for (long y = long(image.GetHeight()) - 1; y >= 0; --y)
        for (DWORD x = 0; x < image.GetWidth(); ++x) {
            RGBQUAD c = image.GetPixelColor(x, y);
            rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    return rgb;
}

// `dpi`: written as the density when not 0, as our encoder writes the image's.
std::vector<BYTE> LibjpegEncode(const std::vector<BYTE>& rgb, int width, int height, int quality, int dpi = 0)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, FALSE);
    if (dpi) {
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<BYTE*>(rgb.data()) + size_t(cinfo.next_scanline) * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<BYTE> result(out, out + size);
    free(out);
    return result;
}

std::vector<BYTE> LibjpegDecode(const std::vector<BYTE>& jpeg)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<BYTE> rgb(size_t(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + size_t(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return rgb;
}

void SendFrame(std::vector<BYTE>& dib)
{
    CxImage image;
    image.Decode(dib.data(), static_cast<DWORD>(dib.size()), CXIMAGE_FORMAT_BMP);
    image.Resample(image.GetWidth() / 2, image.GetHeight() / 2, CXIMAGE_RESAMPLE_NEAREST);
    image.SetJpegQuality(50);
    BYTE* jpeg = nullptr;
    long size = 0;
    image.Encode(jpeg, size, CXIMAGE_FORMAT_JPG);
    benchmark::DoNotOptimize(jpeg);
    free(jpeg);
}

void ReceiveFrame(std::vector<BYTE>& jpeg)
{
    CxImage image;
    image.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG);
    image.Resample(kWidth, kHeight, CXIMAGE_RESAMPLE_NEAREST);
    benchmark::DoNotOptimize(image.GetBits(0));
}

// Our path and libjpeg's in the same iteration; the counters say how they compare.
template <class Ours, class Theirs>
void Compare(benchmark::State& state, Ours ours, Theirs theirs)
{
    double oursSeconds = 0, theirsSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        theirs();
        auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        theirsSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = 1e6 * oursSeconds / n;
    state.counters["libjpeg_us"] = 1e6 * theirsSeconds / n;
    state.counters["ratio"] = theirsSeconds > 0 ? oursSeconds / theirsSeconds : 0;
}

void BM_SendFrame(benchmark::State& state)
{
    std::vector<BYTE> dib = CameraDib();
    CxImage half;
    half.Decode(dib.data(), static_cast<DWORD>(dib.size()), CXIMAGE_FORMAT_BMP);
    half.Resample(kWidth / 2, kHeight / 2);
    std::vector<BYTE> rgb = RgbRows(half);
    Compare(state, [&] { SendFrame(dib); },
            [&] { benchmark::DoNotOptimize(LibjpegEncode(rgb, kWidth / 2, kHeight / 2, 50)); });
}
BENCHMARK(BM_SendFrame)->Unit(benchmark::kMicrosecond);

// A received frame as the sender makes it (halved), and as a full-size frame.
void BM_ReceiveFrame(benchmark::State& state)
{
    int side = static_cast<int>(state.range(0));
    std::vector<BYTE> dib = CameraDib();
    CxImage image;
    image.Decode(dib.data(), static_cast<DWORD>(dib.size()), CXIMAGE_FORMAT_BMP);
    image.Resample(kWidth / side, kHeight / side);
    std::vector<BYTE> jpeg = LibjpegEncode(RgbRows(image), kWidth / side, kHeight / side, 50);
    Compare(state, [&] { ReceiveFrame(jpeg); }, [&] { benchmark::DoNotOptimize(LibjpegDecode(jpeg)); });
}
BENCHMARK(BM_ReceiveFrame)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

// The codec alone on a 320 x 240 frame: our Encode of a picture against libjpeg's compress of the
// same pixels, and our Decode against libjpeg's decompress of the same bytes. The outputs must be
// the same bytes and pixels, else the comparison says nothing.
void BM_EncodeJpeg(benchmark::State& state)
{
    std::vector<BYTE> dib = CameraDib();
    CxImage image;
    image.Decode(dib.data(), static_cast<DWORD>(dib.size()), CXIMAGE_FORMAT_BMP);
    image.SetJpegQuality(50);
    const std::vector<BYTE> rgb = RgbRows(image);
    const int dpi = int(std::max(image.GetXDPI(), 1L));  // a camera picture has none: 1
    auto encode = [&] {
        BYTE* jpeg = nullptr;
        long size = 0;
        image.Encode(jpeg, size, CXIMAGE_FORMAT_JPG);
        std::vector<BYTE> bytes(jpeg, jpeg + size);
        free(jpeg);
        return bytes;
    };
    if (encode() != LibjpegEncode(rgb, kWidth, kHeight, 50, dpi)) {
        state.SkipWithError("the encoded bytes differ from libjpeg's");
        return;
    }
    Compare(state, [&] { benchmark::DoNotOptimize(encode()); },
            [&] { benchmark::DoNotOptimize(LibjpegEncode(rgb, kWidth, kHeight, 50, dpi)); });
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMicrosecond);

void BM_DecodeJpeg(benchmark::State& state)
{
    std::vector<BYTE> dib = CameraDib();
    CxImage source;
    source.Decode(dib.data(), static_cast<DWORD>(dib.size()), CXIMAGE_FORMAT_BMP);
    std::vector<BYTE> jpeg = LibjpegEncode(RgbRows(source), kWidth, kHeight, 50);
    {
        CxImage decoded;
        decoded.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG);
        if (RgbRows(decoded) != LibjpegDecode(jpeg)) {
            state.SkipWithError("the decoded pixels differ from libjpeg's");
            return;
        }
    }
    Compare(state,
            [&] {
                CxImage image;
                image.Decode(jpeg.data(), static_cast<DWORD>(jpeg.size()), CXIMAGE_FORMAT_JPG);
                benchmark::DoNotOptimize(image.GetBits(0));
            },
            [&] { benchmark::DoNotOptimize(LibjpegDecode(jpeg)); });
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
