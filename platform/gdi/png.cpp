// PNG files of surfaces, for screenshots and for looking at what a test drew.
#include "platform/gdi/gdi_internal.h"

#include <cstdio>
#include <vector>

#include <png.h>

namespace velor::platform {

// Writes the surface as an 8-bit RGB PNG, one row at a time, and returns false for an empty
// surface, a file that will not open or any libpng error.
bool WritePng(const Surface& surface, const std::string& path)
{
    if (surface.width <= 0 || surface.height <= 0)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // One buffer of three bytes a pixel, reused for every row; the pixel's unused top byte is
    // dropped.
    std::vector<png_byte> row(size_t(surface.width) * 3);
    // libpng reports errors by longjmp back to this setjmp, which then returns nonzero, so ok
    // stays false.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < surface.height; ++y) {
            const uint32_t* src = surface.Row(y);
            for (int x = 0; x < surface.width; ++x) {
                // Pixel 0x00RRGGBB: shifts of 16, 8 and 0 give red, green and blue; 0x00336699
                // writes 0x33, 0x66, 0x99.
                row[size_t(x) * 3] = png_byte(src[x] >> 16);
                row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
                row[size_t(x) * 3 + 2] = png_byte(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Runs after success and failure alike, freeing whichever structs were made.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // A failed close also fails the call.
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path)
{
    // Null for an unknown handle, which returns false before any file is opened.
    auto surface = BitmapSurface(bitmap);
    return surface && WritePng(*surface, path);
}

}  // namespace velor::platform
