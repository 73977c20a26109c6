// Device contexts, bitmaps, pens, brushes, blits, fills and lines on 32-bit surfaces.
#include "platform/gdi/gdi_internal.h"

#include "platform/win/winbase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace velor::gdi {

namespace {

// Maps each handle to the object it owns and holds the failure-injection counters and the stock
// handles. Entry points in this file take Lock() before they use it.
struct Table {
    std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
    uintptr_t next = 0x10000;  // below this, a brush handle is a system colour index + 1
    // Number of DC (or bitmap) creations still to fail.
    int failDC = 0;
    int failBitmap = 0;
    // Number of creations let through before the failures counted above begin.
    int skipDC = 0;
    int skipBitmap = 0;
    // Indexed by the stock object constant and filled by InitStock.
    HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
    HGDIOBJ defaultBitmap = nullptr;
    // Filled on demand by GetSysColorBrush, one brush per system colour index.
    HGDIOBJ sysBrushes[31] = {};
};

Table& T()
{
    static Table* table = new Table;  // lives as long as the process: stock objects are handed out
    return *table;
}

}  // namespace

// The table takes ownership of the object, and its key becomes the handle. The caller must already
// hold Lock().
HGDIOBJ AddObject(std::unique_ptr<Object> object)
{
    Table& t = T();
    uintptr_t id = t.next;
    t.next += 16;  // handles are never reused
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HGDIOBJ>(id);
}

namespace {

HGDIOBJ Add(std::unique_ptr<Object> object) { return AddObject(std::move(object)); }

// For example, with counter 2 and skip 1, the first call succeeds and sets skip to 0. The next two
// calls fail with ERROR_NOT_ENOUGH_MEMORY, and later calls succeed.
bool TakeFailure(int& counter, int& skip)
{
    if (counter <= 0)
        return false;
    if (skip > 0) {
        --skip;
        return false;
    }
    --counter;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

// Stock objects are skipped by CountGdiObjects, and DeleteObject on one returns TRUE while keeping
// it.
HGDIOBJ MakeStock(std::unique_ptr<Object> o)
{
    o->stock = true;
    return Add(std::move(o));
}

// Runs its body only once: defaultBitmap is set last, so a non-null value means every stock slot
// is filled.
void InitStock()
{
    Table& t = T();
    if (t.defaultBitmap)
        return;
    auto solid = [](COLORREF c, bool hollow = false) {
        auto b = std::make_unique<Brush>();
        b->color = c;
        b->hollow = hollow;
        return MakeStock(std::move(b));
    };
    auto pen = [](int style, COLORREF c) {
        auto p = std::make_unique<Pen>();
        p->style = style;
        p->color = c;
        return MakeStock(std::move(p));
    };
    t.stock[WHITE_BRUSH] = solid(RGB(255, 255, 255));
    t.stock[LTGRAY_BRUSH] = solid(RGB(192, 192, 192));
    t.stock[GRAY_BRUSH] = solid(RGB(128, 128, 128));
    t.stock[DKGRAY_BRUSH] = solid(RGB(64, 64, 64));
    t.stock[BLACK_BRUSH] = solid(RGB(0, 0, 0));
    t.stock[NULL_BRUSH] = solid(0, true);
    t.stock[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
    t.stock[BLACK_PEN] = pen(PS_SOLID, 0);
    t.stock[NULL_PEN] = pen(PS_NULL, 0);
    for (int index : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
        auto f = std::make_unique<Font>();
        // A negative LOGFONT height asks for a character height of 11 logical units.
        f->lf.lfHeight = -11;
        f->lf.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        std::strcpy(f->lf.lfFaceName, "Tahoma");
        t.stock[index] = MakeStock(std::move(f));
    }
    auto bitmap = std::make_unique<Bitmap>();
    // A fresh memory DC has this 1x1 bitmap selected, so it has a target before the caller selects
    // a bitmap of its own.
    bitmap->surface = std::make_shared<Surface>(1, 1, 0);
    t.defaultBitmap = MakeStock(std::move(bitmap));
}

}  // namespace

// The mutex is recursive, so a thread that already holds it can lock it again.
std::recursive_mutex& Lock()
{
    static std::recursive_mutex m;
    return m;
}

// Returns null for an unknown or deleted handle. The kind is not checked here; FindAs does that.
Object* Find(HGDIOBJ handle)
{
    auto& objects = T().objects;
    auto it = objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects.end() ? nullptr : it->second.get();
}

DC* FindDC(HDC hdc) { return FindAs<DC>(hdc, Kind::DC); }

// An empty overlap is collapsed onto its left and top edges instead of being inverted, so loops
// over it run zero times. For example, {0,0,5,5} and {8,0,10,5} give {8,0,8,5}.
RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// A memory DC draws into its selected bitmap with no origin offset and a clip of the whole
// surface. A surface DC uses its own origin, with its clip cut to the surface. The target stays
// empty (not Valid) for a null DC, a missing bitmap or a missing surface.
Target TargetOf(DC* dc)
{
    Target t;
    if (!dc)
        return t;
    if (dc->memory) {
        auto* bitmap = FindAs<Bitmap>(dc->st.bitmap, Kind::Bitmap);
        if (!bitmap || !bitmap->surface)
            return t;
        t.surface = bitmap->surface.get();
        t.clip = RECT{0, 0, t.surface->width, t.surface->height};
        return t;
    }
    if (!dc->surface)
        return t;
    t.surface = dc->surface.get();
    t.origin = dc->origin;
    t.clip = Intersect(dc->clip, RECT{0, 0, t.surface->width, t.surface->height});
    return t;
}

// Falls back to the stock system font when the selected font handle no longer names a font.
Font* CurrentFont(DC* dc)
{
    Font* f = FindAs<Font>(dc->st.font, Kind::Font);
    if (!f)
        f = FindAs<Font>(T().stock[SYSTEM_FONT], Kind::Font);
    return f;
}

namespace {

using Lk = std::lock_guard<std::recursive_mutex>;

// The three-operand raster operations the program uses.
bool NeedsSource(DWORD rop)
{
    // These four operations ignore the source, so callers need no source DC for them.
    return rop != PATCOPY && rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT;
}

// Pixels are 0xRRGGBB. The cases that OR, XOR or invert mask the spare top byte back to zero. An
// operation not listed copies the source.
uint32_t Apply(DWORD rop, uint32_t dst, uint32_t src, uint32_t pat)
{
    switch (rop) {
    case SRCCOPY: return src;
    case SRCPAINT: return (dst | src) & 0xFFFFFF;
    case SRCAND: return dst & src;
    case SRCINVERT: return (dst ^ src) & 0xFFFFFF;
    case NOTSRCCOPY: return ~src & 0xFFFFFF;
    case DSTINVERT: return ~dst & 0xFFFFFF;
    case PATCOPY: return pat;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: return src;
    }
}

uint32_t SysPixel(int index);

// The brush's pixel at a logical point (pattern brushes tile from the DC's origin).
struct BrushPaint {
    // Hollow by default, so an unknown or null brush paints nothing.
    bool hollow = true;
    uint32_t solid = 0;
    std::shared_ptr<Surface> pattern;
    uint32_t At(int x, int y) const
    {
        if (!pattern)
            return solid;
        // Adding the width and taking the remainder again keeps negative coordinates in range. For
        // example, x = -1 with width 8 gives -1, then 7, then 7.
        int px = ((x % pattern->width) + pattern->width) % pattern->width;
        int py = ((y % pattern->height) + pattern->height) % pattern->height;
        return pattern->At(px, py);
    }
};

// Values 1 to 31 are read as system colour indexes plus one, and other handles are looked up as
// brushes. A pattern is used only when it has pixels; otherwise the brush's solid colour is used.
BrushPaint PaintOf(HBRUSH handle)
{
    BrushPaint p;
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (v >= 1 && v <= 31) {  // COLOR_xxx + 1
        p.hollow = false;
        p.solid = SysPixel(int(v) - 1);
        return p;
    }
    Brush* b = FindAs<Brush>(handle, Kind::Brush);
    if (!b || b->hollow)
        return p;
    p.hollow = false;
    p.solid = velor::platform::PixelFromColor(b->color);
    if (b->pattern && b->pattern->width > 0 && b->pattern->height > 0)
        p.pattern = b->pattern;
    return p;
}

// Fills a logical rectangle with a brush and a raster operation.
void FillLogical(DC* dc, RECT r, const BrushPaint& paint, DWORD rop)
{
    // Converts the logical rectangle to surface coordinates and clips it. Each pixel then goes
    // through the raster operation with a zero source, sampling the brush at logical coordinates.
    Target t = TargetOf(dc);
    if (!t.Valid())
        return;
    RECT s{r.left + t.origin.x, r.top + t.origin.y, r.right + t.origin.x, r.bottom + t.origin.y};
    s = Intersect(s, t.clip);
    for (int y = s.top; y < s.bottom; ++y) {
        uint32_t* row = t.surface->Row(y);
        for (int x = s.left; x < s.right; ++x) {
            uint32_t pat = paint.At(x - t.origin.x, y - t.origin.y);
            row[x] = Apply(rop, row[x], 0, pat);
        }
    }
}

// Plots a w-by-w square whose top-left corner is offset by half = (w - 1) / 2. For example, w = 4
// gives half = 1 and covers x - 1 to x + 2. Each pixel is clipped on its own.
void PlotPen(DC* dc, const Target& t, int x, int y, const Pen& pen)
{
    uint32_t c = velor::platform::PixelFromColor(pen.color);
    int w = std::max(1, pen.width);
    int half = (w - 1) / 2;
    (void)dc;
    for (int dy = 0; dy < w; ++dy)
        for (int dx = 0; dx < w; ++dx) {
            int sx = x - half + dx + t.origin.x, sy = y - half + dy + t.origin.y;
            if (sx >= t.clip.left && sx < t.clip.right && sy >= t.clip.top && sy < t.clip.bottom)
                t.surface->Row(sy)[sx] = c;
        }
}

// Bresenham from a to b, leaving out b (as lines of this layer do).
template <class F>
void WalkLine(int x0, int y0, int x1, int y1, F plot)
{
    // For example, (0,0) to (3,1) plots (0,0), (1,0) and (2,1), then stops at (3,1) without
    // plotting it. A zero-length line plots nothing.
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == x1 && y0 == y1)) {
        plot(x0, y0);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

Pen* CurrentPen(DC* dc)
{
    Pen* p = FindAs<Pen>(dc->st.pen, Kind::Pen);
    // Falls back to the stock black pen when the selected pen handle is no longer valid.
    return p ? p : FindAs<Pen>(T().stock[BLACK_PEN], Kind::Pen);
}

// Nearest-pixel mapping of one destination span onto a source span (either may be negative:
// opposite signs mirror).
struct Span {
    // After MakeSpan, both lengths are non-negative and each start is the lowest pixel covered.
    // flip is set when exactly one of the two extents was negative.
    int dst0, dstLen, src0, srcLen;
    bool flip;
};
Span MakeSpan(int d0, int dl, int s0, int sl)
{
    // A negative extent runs leftward (upward) from its start, which it includes.
    Span s{d0, dl, s0, sl, false};
    if (s.dstLen < 0) {
        // For example, d0 = 10 and dl = -4 give dst0 = 7 and dstLen = 4, covering 7 to 10.
        s.dst0 += s.dstLen + 1;
        s.dstLen = -s.dstLen;
        s.flip = !s.flip;
    }
    if (s.srcLen < 0) {
        s.src0 += s.srcLen + 1;
        s.srcLen = -s.srcLen;
        s.flip = !s.flip;
    }
    return s;
}
int MapSpan(const Span& s, int i)
{
    // Floor of i * srcLen / dstLen, computed in 64 bits against overflow. For example, dstLen 4
    // and srcLen 2 map i = 0..3 to 0, 0, 1, 1. dstLen must be nonzero; Blit returns before this
    // for zero extents.
    int k = int((int64_t(i) * s.srcLen) / s.dstLen);
    return s.src0 + (s.flip ? s.srcLen - 1 - k : k);
}

// An unscaled, opaque copy from another surface, row by row: what every skin paint does, and
// what the pixel-by-pixel stretch below makes slow (a division per pixel).
void CopyRows(const Target& t, int x, int y, int w, int h, const Surface& src, POINT srcOrigin, const RECT& srcClip,
              int xs, int ys)
{
    // Destination pixels in surface coordinates, clipped to the DC and to what the source has.
    const int dx0 = x + t.origin.x, dy0 = y + t.origin.y;
    const int sx0 = xs + srcOrigin.x, sy0 = ys + srcOrigin.y;
    // Each bound is also shifted so the source stays inside srcClip. For example, if srcClip.left
    // is 0 and sx0 is -3, the copy starts at dx0 + 3.
    const int left = std::max({dx0, t.clip.left, dx0 + (srcClip.left - sx0)});
    const int right = std::min({dx0 + w, t.clip.right, dx0 + (srcClip.right - sx0)});
    const int top = std::max({dy0, t.clip.top, dy0 + (srcClip.top - sy0)});
    const int bottom = std::min({dy0 + h, t.clip.bottom, dy0 + (srcClip.bottom - sy0)});
    if (left >= right || top >= bottom)
        return;
    for (int dy = top; dy < bottom; ++dy) {
        uint32_t* row = t.surface->Row(dy) + left;
        // The source pixel has the same offset from (sx0, sy0) as the destination pixel has from
        // (dx0, dy0).
        const uint32_t* srow = src.Row(dy - dy0 + sy0) + (left - dx0 + sx0);
        for (int i = 0, n = right - left; i < n; ++i)
            row[i] = srow[i] & 0xFFFFFF;  // as SRCCOPY: the colour without the spare byte
    }
}

// The general blit: nearest-pixel stretch from a source surface (may be the destination itself)
// through a raster operation, optionally skipping one source colour.
BOOL Blit(DC* dst, int x, int y, int w, int h, const Surface* src, POINT srcOrigin, RECT srcClip,
          int xs, int ys, int ws, int hs, DWORD rop, bool keyed, uint32_t key)
{
    Target t = TargetOf(dst);
    if (!t.Valid())
        return FALSE;
    // A zero extent succeeds without drawing anything.
    if (w == 0 || h == 0)
        return TRUE;
    bool needSrc = NeedsSource(rop);
    if (needSrc && (!src || ws == 0 || hs == 0))
        return FALSE;
    // The fast path needs a plain unscaled SRCCOPY with positive extents and distinct surfaces.
    // CopyRows writes while it reads, so an overlapping self-copy must take the slower path below.
    if (rop == SRCCOPY && !keyed && src != t.surface && w > 0 && h > 0 && ws == w && hs == h) {
        CopyRows(t, x, y, w, h, *src, srcOrigin, srcClip, xs, ys);
        return TRUE;
    }
    // Without a source, the source span mirrors the destination span. Negative extents then flip
    // twice, leaving flip false.
    Span sx = MakeSpan(x, w, xs, needSrc ? ws : w);
    Span sy = MakeSpan(y, h, ys, needSrc ? hs : h);
    // A blit within one surface reads the source as it was before the blit.
    Surface copy;
    // Copying the whole surface first stops overlapping rows from reading pixels already written
    // by this blit.
    if (needSrc && src == t.surface) {
        copy = *src;
        src = &copy;
    }
    // The brush selected in the destination DC supplies the pattern for PATCOPY. A hollow brush
    // supplies 0.
    BrushPaint pat = PaintOf(static_cast<HBRUSH>(dst->st.brush));
    for (int j = 0; j < sy.dstLen; ++j) {
        int dy = sy.dst0 + j + t.origin.y;
        if (dy < t.clip.top || dy >= t.clip.bottom)
            continue;
        uint32_t* row = t.surface->Row(dy);
        int syy = needSrc ? MapSpan(sy, j) + srcOrigin.y : 0;
        // Rows and columns that map outside the source clip leave the destination untouched.
        if (needSrc && (syy < srcClip.top || syy >= srcClip.bottom))
            continue;
        const uint32_t* srow = needSrc ? src->Row(syy) : nullptr;
        for (int i = 0; i < sx.dstLen; ++i) {
            int dx = sx.dst0 + i + t.origin.x;
            if (dx < t.clip.left || dx >= t.clip.right)
                continue;
            uint32_t s = 0;
            if (needSrc) {
                int sxx = MapSpan(sx, i) + srcOrigin.x;
                if (sxx < srcClip.left || sxx >= srcClip.right)
                    continue;
                s = srow[sxx] & 0xFFFFFF;
                // Source pixels equal to the key (after masking) leave the destination as it was.
                if (keyed && s == key)
                    continue;
            }
            uint32_t p = pat.hollow ? 0 : pat.At(dx - t.origin.x, dy - t.origin.y);
            row[dx] = Apply(rop, row[dx], s, p);
        }
    }
    return TRUE;
}

BOOL BlitFromDC(HDC dest, int x, int y, int w, int h, HDC srcDC, int xs, int ys, int ws, int hs,
                DWORD rop, bool keyed, uint32_t key)
{
    // The source DC is looked up only when the raster operation reads it, so source-free
    // operations accept a null source handle and pass an empty target.
    DC* dst = FindDC(dest);
    if (!dst)
        return FALSE;
    Target st;
    if (NeedsSource(rop)) {
        DC* src = FindDC(srcDC);
        if (!src)
            return FALSE;
        st = TargetOf(src);
        if (!st.Valid())
            return FALSE;
    }
    return Blit(dst, x, y, w, h, st.surface, st.origin, st.clip, xs, ys, ws, hs, rop, keyed, key);
}

// Indexed by system colour index, 0 to 30. Read by SysPixel, GetSysColor and GetSysColorBrush.
const uint32_t kSysColors[31] = {
    0xC8D0D4, 0x3A6EA5, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8,
    0x808080, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000,
    0xFFFFE1, 0xB5B5B5, 0x0000FF, 0xA6CAF0, 0xC0C0C0, 0x316AC5, 0xECE9D8};

uint32_t SysPixel(int index)
{
    // Stored as pixels (0xRRGGBB).
    return index >= 0 && index < 31 ? kSysColors[index] : 0;
}

// Lowers the object's selection count, never below zero. It returns whether the handle exists, so
// null or deleted handles are ignored.
bool Deselect(HGDIOBJ handle)
{
    if (Object* o = Find(handle)) {
        if (o->selections > 0)
            --o->selections;
        return true;
    }
    return false;
}

void Select(HGDIOBJ handle)
{
    if (Object* o = Find(handle))
        ++o->selections;
}

// Starts with the stock black pen, white brush, system font and default bitmap. Their selection
// counts are not raised here; each caller runs RetainState after setting the DC up.
DC* NewDC()
{
    InitStock();
    auto dc = std::make_unique<DC>();
    Table& t = T();
    dc->st.pen = t.stock[BLACK_PEN];
    dc->st.brush = t.stock[WHITE_BRUSH];
    dc->st.font = t.stock[SYSTEM_FONT];
    dc->st.bitmap = t.defaultBitmap;
    return dc.release();
}

// ReleaseState and RetainState each adjust all four slots of one state. Each live state and each
// saved copy counts once per object, and DeleteObject relies on these counts to refuse selected
// objects.
void ReleaseState(const DCState& st)
{
    for (HGDIOBJ h : {st.bitmap, st.pen, st.brush, st.font})
        Deselect(h);
}

void RetainState(const DCState& st)
{
    for (HGDIOBJ h : {st.bitmap, st.pen, st.brush, st.font})
        Select(h);
}

}  // namespace
}  // namespace velor::gdi

using namespace velor::gdi;
using velor::platform::PixelFromColor;
using velor::platform::ColorFromPixel;

namespace velor::platform {

// Makes a non-memory DC drawing into a shared surface. The origin maps logical to surface
// coordinates, and the clip is in surface coordinates. An injected failure returns null before
// anything is created.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, RECT clip)
{
    Lk lock(Lock());
    if (TakeFailure(T().failDC, T().skipDC))
        return nullptr;
    std::unique_ptr<DC> dc(NewDC());
    dc->memory = false;
    dc->surface = std::move(surface);
    dc->origin = origin;
    dc->clip = clip;
    RetainState(dc->st);
    return static_cast<HDC>(Add(std::move(dc)));
}

// An unknown handle is ignored.
void SetSurfaceDCClip(HDC hdc, RECT clip)
{
    Lk lock(Lock());
    if (DC* dc = FindDC(hdc))
        dc->clip = clip;
}

std::shared_ptr<Surface> BitmapSurface(HBITMAP bitmap)
{
    Lk lock(Lock());
    auto* b = FindAs<Bitmap>(bitmap, Kind::Bitmap);
    return b ? b->surface : nullptr;
}

// For a memory DC, this is the surface of the selected bitmap; for a surface DC, its own surface.
std::shared_ptr<Surface> DCSurface(HDC hdc)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return nullptr;
    if (!dc->memory)
        return dc->surface;
    auto* b = FindAs<Bitmap>(dc->st.bitmap, Kind::Bitmap);
    return b ? b->surface : nullptr;
}

// Counts non-stock objects by kind, for checks that created objects are freed.
GdiObjectCounts CountGdiObjects()
{
    Lk lock(Lock());
    GdiObjectCounts c;
    for (auto& [id, o] : T().objects) {
        if (o->stock)
            continue;
        switch (o->kind) {
        case Kind::DC: ++c.dcs; break;
        case Kind::Bitmap: ++c.bitmaps; break;
        case Kind::Pen: ++c.pens; break;
        case Kind::Brush: ++c.brushes; break;
        case Kind::Font: ++c.fonts; break;
        }
    }
    return c;
}

// Any kind other than kDC sets the bitmap counters. A count of zero or less also clears the skip.
void FailNextGdiCreations(GdiFailure kind, int count, int skip)
{
    Lk lock(Lock());
    (kind == GdiFailure::kDC ? T().failDC : T().failBitmap) = count;
    (kind == GdiFailure::kDC ? T().skipDC : T().skipBitmap) = count > 0 ? skip : 0;
}

// Accepts uncompressed 1, 4, 8, 24 and 32 bits per pixel. A positive height means rows are stored
// bottom-up, a negative one top-down. INT32_MIN is rejected because its negation overflows.
bool DecodeDib(const BITMAPINFO* info, const void* bits, Surface& out)
{
    if (!info || !bits)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != BI_RGB)
        return false;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return false;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        return false;
    int width = h.biWidth;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (width > kMaxDibSide || height > kMaxDibSide)
        return false;
    bool bottomUp = h.biHeight > 0;
    // Each row is padded to a multiple of 4 bytes. For example, width 10 at 24 bits is 240 bits,
    // so (240 + 31) / 32 = 8 words, or 32 bytes.
    size_t stride = ((size_t(width) * size_t(bpp) + 31) / 32) * 4;
    uint32_t palette[256] = {};
    int paletteSize = 0;
    if (bpp <= 8) {
        // The palette follows the header at biSize bytes. A smaller nonzero biClrUsed shortens it,
        // and the entries past it stay 0 (black).
        paletteSize = 1 << bpp;
        if (h.biClrUsed != 0 && h.biClrUsed < DWORD(paletteSize))
            paletteSize = int(h.biClrUsed);
        const RGBQUAD* q = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
        for (int i = 0; i < paletteSize; ++i)
            palette[i] = (uint32_t(q[i].rgbRed) << 16) | (uint32_t(q[i].rgbGreen) << 8) | q[i].rgbBlue;
    }
    out = Surface(width, height, 0);
    const BYTE* data = static_cast<const BYTE*>(bits);
    for (int y = 0; y < height; ++y) {
        const BYTE* src = data + stride * size_t(bottomUp ? height - 1 - y : y);
        uint32_t* row = out.Row(y);
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            switch (bpp) {
            // In 1-bit rows the first pixel is the most significant bit. In 4-bit rows it is the
            // high nibble.
            case 1: v = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: v = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
            case 8: v = palette[src[x]]; break;
            case 24: v = (uint32_t(src[3 * x + 2]) << 16) | (uint32_t(src[3 * x + 1]) << 8) | src[3 * x]; break;
            // The fourth byte of a 32-bit pixel is ignored.
            case 32: v = (uint32_t(src[4 * x + 2]) << 16) | (uint32_t(src[4 * x + 1]) << 8) | src[4 * x]; break;
            }
            row[x] = v;
        }
    }
    return true;
}

}  // namespace velor::platform

// ---- The Win32-like API ----

HDC CreateCompatibleDC(HDC hdc)
{
    Lk lock(Lock());
    // A null hdc is allowed, but a non-null one must name a live DC.
    if (hdc && !FindDC(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (TakeFailure(T().failDC, T().skipDC))
        return nullptr;
    std::unique_ptr<DC> dc(NewDC());
    dc->memory = true;
    RetainState(dc->st);
    return static_cast<HDC>(Add(std::move(dc)));
}

BOOL DeleteDC(HDC hdc)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    // Releasing the current state and every saved one frees their objects' selection counts, so
    // those objects can then be deleted.
    if (!dc || dc->stock)
        return FALSE;
    ReleaseState(dc->st);
    for (auto& s : dc->saved)
        ReleaseState(s);
    T().objects.erase(reinterpret_cast<uintptr_t>(hdc));
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    Object* o = Find(object);
    if (!dc || !o)
        return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case Kind::Bitmap:
        // A bitmap lives in one memory DC at a time.
        if (!dc->memory || (o->selections > 0 && dc->st.bitmap != object && !o->stock))
            return nullptr;
        // Reselecting the bitmap a DC already holds is allowed. Stock bitmaps may sit in many DCs
        // at once. Only memory DCs accept bitmaps.
        slot = &dc->st.bitmap;
        break;
    case Kind::Pen: slot = &dc->st.pen; break;
    case Kind::Brush: slot = &dc->st.brush; break;
    case Kind::Font: slot = &dc->st.font; break;
    case Kind::DC: return nullptr;
    }
    HGDIOBJ old = *slot;
    // Selecting before deselecting keeps the count above zero when the same object is selected
    // again. The old handle is returned.
    Select(object);
    Deselect(old);
    *slot = object;
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_BITMAP: return dc->st.bitmap;
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    Lk lock(Lock());
    Object* o = Find(object);
    if (!o || o->kind == Kind::DC)
        return FALSE;
    // A stock object is kept, but the call still reports success.
    if (o->stock)
        return TRUE;
    // An object still selected into a DC stays: deleting it would leave the DC drawing with a
    // dangling object. The leak counts show the caller's mistake.
    if (o->selections > 0)
        return FALSE;
    T().objects.erase(reinterpret_cast<uintptr_t>(object));
    return TRUE;
}

HGDIOBJ GetStockObject(int index)
{
    Lk lock(Lock());
    InitStock();
    if (index < 0 || index > DEFAULT_GUI_FONT)
        return nullptr;
    return T().stock[index];
}

// A null buffer asks for the size needed, and a buffer that is too small gets 0. Bitmaps always
// report 32 bits per pixel with a stride of width * 4.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    Lk lock(Lock());
    Object* o = Find(object);
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        if (!buffer)
            return int(sizeof(BITMAP));
        if (size < int(sizeof(BITMAP)))
            return 0;
        BITMAP bm{0, b->surface->width, b->surface->height, b->surface->width * 4, 1, 32, nullptr};
        std::memcpy(buffer, &bm, sizeof bm);
        return int(sizeof bm);
    }
    case Kind::Font: {
        if (!buffer)
            return int(sizeof(LOGFONTA));
        if (size < int(sizeof(LOGFONTA)))
            return 0;
        std::memcpy(buffer, &static_cast<Font*>(o)->lf, sizeof(LOGFONTA));
        return int(sizeof(LOGFONTA));
    }
    default:
        return 0;
    }
}

DWORD GetObjectType(HGDIOBJ object)
{
    Lk lock(Lock());
    Object* o = Find(object);
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::DC: return static_cast<DC*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    }
    return 0;
}

int GetDeviceCaps(HDC hdc, int index)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return 0;
    Target t = TargetOf(dc);
    switch (index) {
    case HORZRES: return t.surface ? t.surface->width : 0;
    case VERTRES: return t.surface ? t.surface->height : 0;
    case BITSPIXEL: return 32;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}

int SaveDC(HDC hdc)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return 0;
    // The saved copy holds its own selections, so the saved objects stay undeletable. The return
    // value is the 1-based depth of the new entry.
    RetainState(dc->st);
    dc->saved.push_back(dc->st);
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    int n = int(dc->saved.size());
    // A negative value counts back from the newest entry. For example, n = 3 and saved = -1 give
    // index 2, and saved = 1 gives index 0. Entries from index onward are removed.
    int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n)
        return FALSE;
    // The current state is released and replaced by the saved copy, which already holds its
    // selections. Only the deeper copies being dropped are released.
    ReleaseState(dc->st);
    dc->st = dc->saved[size_t(index)];
    for (int i = n - 1; i > index; --i)
        ReleaseState(dc->saved[size_t(i)]);
    dc->saved.resize(size_t(index));
    return TRUE;
}

namespace {

// Negative sizes fail as invalid parameters, and sizes over the limit fail as out of memory. Zero
// sizes are allowed. Injected bitmap failures apply here too.
HBITMAP NewBitmap(int width, int height)
{
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width > velor::platform::kMaxDibSide || height > velor::platform::kMaxDibSide) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (TakeFailure(T().failBitmap, T().skipBitmap))
        return nullptr;
    auto b = std::make_unique<Bitmap>();
    b->surface = std::make_shared<Surface>(width, height, 0);
    return static_cast<HBITMAP>(Add(std::move(b)));
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    Lk lock(Lock());
    if (!FindDC(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A zero-sized bitmap is a valid, empty one: painting a collapsed window must not fail.
    return NewBitmap(width, height);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    Lk lock(Lock());
    if (planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP h = NewBitmap(width, height);
    if (!h || !bits)
        return h;
    Surface& s = *FindAs<Bitmap>(h, Kind::Bitmap)->surface;
    const BYTE* p = static_cast<const BYTE*>(bits);
    // 32-bit input is read as tightly packed blue, green, red and spare bytes. 1-bit input maps
    // set bits to white. Other depths leave the bitmap black.
    if (bitsPerPixel == 32) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const BYTE* q = p + (size_t(y) * size_t(width) + size_t(x)) * 4;
                s.Row(y)[x] = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
            }
    } else if (bitsPerPixel == 1) {
        // For example, width 20 gives (35 / 16) * 2 = 4 bytes per row.
        size_t stride = ((size_t(width) + 15) / 16) * 2;  // rows are word-aligned
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool on = (p[size_t(y) * stride + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
                s.Row(y)[x] = on ? 0xFFFFFF : 0;
            }
    }
    return h;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage)
{
    Lk lock(Lock());
    (void)hdc;
    if (!header || usage != DIB_RGB_COLORS || header->biWidth < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Without CBM_INIT, only the header's size is used and the bitmap starts black.
    if (!(init & CBM_INIT)) {
        LONG h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        return NewBitmap(header->biWidth, h);
    }
    Surface decoded;
    if (!velor::platform::DecodeDib(info, bits, decoded)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP h = NewBitmap(decoded.width, decoded.height);
    if (h)
        *FindAs<Bitmap>(h, Kind::Bitmap)->surface = std::move(decoded);
    return h;
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size)
{
    Lk lock(Lock());
    auto* b = FindAs<Bitmap>(bitmap, Kind::Bitmap);
    if (!b || !size)
        return FALSE;
    *size = SIZE{b->surface->width, b->surface->height};
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop)
{
    Lk lock(Lock());
    // The source extent equals the destination extent, so a plain SRCCOPY between distinct
    // surfaces takes the unscaled fast path.
    return BlitFromDC(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop, false, 0);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop)
{
    Lk lock(Lock());
    return BlitFromDC(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop, false, 0);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, UINT transparent)
{
    Lk lock(Lock());
    // Non-positive extents fail, so this call never mirrors. The key is compared as a 0xRRGGBB
    // pixel.
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return FALSE;
    return BlitFromDC(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY, true,
                      PixelFromColor(transparent));
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    Lk lock(Lock());
    DC* dc = FindDC(dest);
    if (!dc || usage != DIB_RGB_COLORS)
        return 0;
    Surface dib;
    if (!velor::platform::DecodeDib(info, bits, dib))
        return 0;
    // In a bottom-up DIB the source rectangle is measured from the lower-left corner.
    int top = ySrc;
    // For example, a 100-row bottom-up DIB with ySrc 10 and srcHeight 20 gives top = 70.
    if (info->bmiHeader.biHeight > 0)
        top = dib.height - ySrc - srcHeight;
    if (!Blit(dc, x, y, width, height, &dib, POINT{0, 0}, RECT{0, 0, dib.width, dib.height}, xSrc,
              top, srcWidth, srcHeight, rop, false, 0))
        return 0;
    // Reports the number of source scan lines, always as a non-negative count.
    return srcHeight < 0 ? -srcHeight : srcHeight;
}

int SetDIBitsToDevice(HDC dest, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT usage)
{
    (void)startScan;
    (void)scanLines;
    // The whole DIB is decoded, and the source rectangle is drawn unscaled with SRCCOPY. The
    // result is the row count, or 0 on failure.
    int n = StretchDIBits(dest, x, y, int(width), int(height), xSrc, ySrc, int(width), int(height),
                          bits, info, usage, SRCCOPY);
    return n;
}

BOOL GradientFill(HDC hdc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount,
                  ULONG mode)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    Target t = TargetOf(dc);
    if (!t.Valid())
        return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    // If any rectangle has a vertex index out of range, the call returns FALSE, but the rectangles
    // before it have already been drawn.
    for (ULONG m = 0; m < meshCount; ++m) {
        if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount)
            return FALSE;
        TRIVERTEX a = vertices[rects[m].UpperLeft], b = vertices[rects[m].LowerRight];
        bool horizontal = mode == GRADIENT_FILL_RECT_H;
        // The colour runs from a's edge to b's edge; a reversed rectangle swaps the two ends.
        if ((horizontal && a.x > b.x) || (!horizontal && a.y > b.y))
            std::swap(a, b);
        RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        int span = horizontal ? r.right - r.left : r.bottom - r.top;
        if (span <= 0)
            continue;
        RECT s = Intersect(RECT{r.left + t.origin.x, r.top + t.origin.y, r.right + t.origin.x,
                                r.bottom + t.origin.y},
                           t.clip);
        for (int yy = s.top; yy < s.bottom; ++yy)
            for (int xx = s.left; xx < s.right; ++xx) {
                // i is the distance from a's edge. For example, span 4, i = 1 and Red going from
                // 0xFF00 to 0 gives 0xFF00 * 3 / 4 = 0xBF40, whose top byte 0xBF becomes the 8-bit
                // channel.
                int i = horizontal ? xx - t.origin.x - r.left : yy - t.origin.y - r.top;
                auto mix = [&](COLOR16 c0, COLOR16 c1) {
                    int64_t v = (int64_t(c0) * (span - i) + int64_t(c1) * i) / span;
                    return uint32_t(v >> 8) & 0xFF;
                };
                t.surface->Row(yy)[xx] = (mix(a.Red, b.Red) << 16) | (mix(a.Green, b.Green) << 8) |
                                         mix(a.Blue, b.Blue);
            }
    }
    return TRUE;
}

int SetStretchBltMode(HDC hdc, int mode)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return 0;
    int old = dc->st.stretchMode;
    dc->st.stretchMode = mode;
    return old;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    Lk lock(Lock());
    Target t = TargetOf(FindDC(hdc));
    if (!t.Valid())
        return CLR_INVALID;
    // Points outside the clip read as CLR_INVALID, just as an invalid DC does.
    int sx = x + t.origin.x, sy = y + t.origin.y;
    if (sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom)
        return CLR_INVALID;
    return ColorFromPixel(t.surface->At(sx, sy));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    Lk lock(Lock());
    Target t = TargetOf(FindDC(hdc));
    if (!t.Valid())
        return CLR_INVALID;
    int sx = x + t.origin.x, sy = y + t.origin.y;
    if (sx < t.clip.left || sx >= t.clip.right || sy < t.clip.top || sy >= t.clip.bottom)
        return CLR_INVALID;
    t.surface->Row(sy)[sx] = PixelFromColor(color);
    // The colour is returned with its top byte cleared.
    return color & 0xFFFFFF;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    Lk lock(Lock());
    auto b = std::make_unique<Brush>();
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(Add(std::move(b)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    Lk lock(Lock());
    auto* bm = FindAs<Bitmap>(bitmap, Kind::Bitmap);
    if (!bm)
        return nullptr;
    auto b = std::make_unique<Brush>();
    b->pattern = std::make_shared<Surface>(*bm->surface);
    return static_cast<HBRUSH>(Add(std::move(b)));
}

HBRUSH GetSysColorBrush(int index)
{
    // Stock objects: the program never deletes them, and DeleteObject on one does nothing.
    Lk lock(Lock());
    // Each index gets one brush, made on first request, and later calls return the same handle.
    if (index < 0 || index >= 31)
        return nullptr;
    InitStock();
    HGDIOBJ& slot = T().sysBrushes[index];
    if (!slot) {
        auto b = std::make_unique<Brush>();
        b->color = ColorFromPixel(SysPixel(index));
        slot = MakeStock(std::move(b));
    }
    return static_cast<HBRUSH>(slot);
}

DWORD GetSysColor(int index)
{
    // Reads only the constant table, so no lock is taken.
    return index >= 0 && index < 31 ? ColorFromPixel(SysPixel(index)) : 0;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc || !rect)
        return 0;
    BrushPaint p = PaintOf(brush);
    // A hollow brush draws nothing but still counts as success.
    if (p.hollow)
        return 1;
    FillLogical(dc, *rect, p, PATCOPY);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc || !rect)
        return 0;
    BrushPaint p = PaintOf(brush);
    const RECT& r = *rect;
    // Draws a one-pixel border with the brush. An empty or inverted rectangle draws nothing.
    if (p.hollow || r.right <= r.left || r.bottom <= r.top)
        return 1;
    FillLogical(dc, RECT{r.left, r.top, r.right, r.top + 1}, p, PATCOPY);
    FillLogical(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, p, PATCOPY);
    FillLogical(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, p, PATCOPY);
    FillLogical(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, p, PATCOPY);
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    Pen* pen = CurrentPen(dc);
    bool outline = pen && pen->style != PS_NULL;
    // With an outline, the fill is inset by one pixel. The border is always one pixel wide in the
    // pen colour, whatever the pen width.
    RECT inner = outline ? RECT{left + 1, top + 1, right - 1, bottom - 1} : RECT{left, top, right, bottom};
    BrushPaint p = PaintOf(static_cast<HBRUSH>(dc->st.brush));
    if (!p.hollow)
        FillLogical(dc, inner, p, PATCOPY);
    if (outline) {
        BrushPaint edge;
        edge.hollow = false;
        edge.solid = PixelFromColor(pen->color);
        FillLogical(dc, RECT{left, top, right, top + 1}, edge, PATCOPY);
        FillLogical(dc, RECT{left, bottom - 1, right, bottom}, edge, PATCOPY);
        FillLogical(dc, RECT{left, top, left + 1, bottom}, edge, PATCOPY);
        FillLogical(dc, RECT{right - 1, top, right, bottom}, edge, PATCOPY);
    }
    return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc || NeedsSource(rop))
        return FALSE;
    // Normalises negative extents. For example, x = 10 with width -4 covers 6 to 10.
    RECT r{std::min(x, x + width), std::min(y, y + height), std::max(x, x + width), std::max(y, y + height)};
    FillLogical(dc, r, PaintOf(static_cast<HBRUSH>(dc->st.brush)), rop);
    return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    Lk lock(Lock());
    auto p = std::make_unique<Pen>();
    p->style = style;
    p->width = width;
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(Add(std::move(p)));
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->st.pos;
    dc->st.pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    Pen* pen = CurrentPen(dc);
    Target t = TargetOf(dc);
    // Dashed and dotted pens draw solid: the program draws only solid lines.
    if (pen && pen->style != PS_NULL && t.Valid())
        WalkLine(dc->st.pos.x, dc->st.pos.y, x, y, [&](int px, int py) { PlotPen(dc, t, px, py, *pen); });
    // The current position moves to the end point even when nothing is drawn.
    dc->st.pos = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT point)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc || !point)
        return FALSE;
    *point = dc->st.pos;
    return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->st.textColor;
    dc->st.textColor = color & 0xFFFFFF;
    return old;
}

COLORREF GetTextColor(HDC hdc)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    return dc ? dc->st.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->st.bkColor;
    dc->st.bkColor = color & 0xFFFFFF;
    return old;
}

COLORREF GetBkColor(HDC hdc)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    return dc ? dc->st.bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    // An unknown mode returns 0 and leaves the DC as it was.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->st.bkMode;
    dc->st.bkMode = mode;
    return old;
}

int GetBkMode(HDC hdc)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    return dc ? dc->st.bkMode : 0;
}

UINT SetTextAlign(HDC hdc, UINT align)
{
    Lk lock(Lock());
    DC* dc = FindDC(hdc);
    // This value is returned when the DC handle is unknown.
    if (!dc)
        return 0xFFFFFFFF;
    UINT old = dc->st.textAlign;
    dc->st.textAlign = align;
    return old;
}
