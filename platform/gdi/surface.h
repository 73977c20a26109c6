// The layer's side of drawing: surfaces that DCs draw on, DCs on window surfaces for the display
// backends, object counts for leak checks, failure injection, PNG files and the character maps
// of 8-bit font codes.
#pragma once

#include "platform/win/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct BITMAPINFO;

namespace velor::platform {

// 32-bit pixels, top-down rows, 0x00RRGGBB (memory order B, G, R, unused).
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Surface() = default;
    Surface(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint32_t* Row(int y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint32_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
    uint32_t At(int x, int y) const { return Row(y)[x]; }
};

// Pixel <-> COLORREF (0x00BBGGRR).
inline uint32_t PixelFromColor(COLORREF c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }
inline COLORREF ColorFromPixel(uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

// A DC that draws on `surface` with its logical (0,0) at `origin` and everything clipped to
// `clip` (surface coordinates). Display backends make these for GetDC and BeginPaint; the caller
// deletes it with DeleteDC. The DC keeps the surface alive.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, RECT clip);
// Changes the clip of such a DC (BeginPaint narrows it to the update rectangle).
void SetSurfaceDCClip(HDC hdc, RECT clip);

// The pixels of a bitmap, or of what a DC draws on (null for an unknown handle).
std::shared_ptr<Surface> BitmapSurface(HBITMAP bitmap);
std::shared_ptr<Surface> DCSurface(HDC hdc);

// Decodes a 1, 4, 8, 24 or 32 bpp uncompressed DIB (bottom-up or top-down) into a surface.
// Returns false for a header it cannot read; sizes are bounded (kMaxDibSide a side).
constexpr int kMaxDibSide = 16384;
bool DecodeDib(const BITMAPINFO* info, const void* bits, Surface& out);

// Live GDI objects made through the API (stock objects are not counted).
struct GdiObjectCounts {
    int dcs = 0;
    int bitmaps = 0;
    int pens = 0;
    int brushes = 0;
    int fonts = 0;
    int Total() const { return dcs + bitmaps + pens + brushes + fonts; }
};
GdiObjectCounts CountGdiObjects();

// After `skip` successful creations of that kind, makes the next `count` fail as if memory had
// run out (GetLastError() == ERROR_NOT_ENOUGH_MEMORY). A count of zero clears it.
enum class GdiFailure { kDC, kBitmap };
void FailNextGdiCreations(GdiFailure kind, int count, int skip = 0);

// PNG files of a surface, a bitmap or a DC's surface.
bool WritePng(const Surface& surface, const std::string& path);
bool SaveBitmapPng(HBITMAP bitmap, const std::string& path);

// The Unicode character drawn for each byte of an 8-bit font code, by face name (compared
// without case). A face with no map reads its bytes as Latin-1. Code 0 in a map draws nothing.
void SetFaceCharacterMap(const std::string& face, const char32_t (&map)[256]);
// A face's text shaper: the characters to draw for a whole text, left to right, each with the
// index of the byte it came from (a byte may give none, or one character stand for two bytes).
// It takes the place of the face's character map.
struct DrawnChar {
    char32_t ch;
    int source;
};
using FaceTextShaper = std::vector<DrawnChar> (*)(std::string_view text);
void SetFaceTextShaper(const std::string& face, FaceTextShaper shaper);
// The glyph indexes of the font's own face for a text, in drawing order (0 where the face has
// no glyph), as a shaper given the same font reports them.
std::vector<unsigned> TextGlyphIds(HFONT font, std::string_view text);
// The font file a face name resolves to (for tests and diagnostics).
std::string ResolveFontFile(const std::string& face, bool bold);

}  // namespace velor::platform
