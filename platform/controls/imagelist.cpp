// Image lists: images of one size cut from bitmap strips, each with its own mask.
#include "platform/controls/internal.h"

#include "platform/gdi/surface.h"
#include "platform/win/winbase.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using velor::platform::Surface;

// One list's state: every image is cx by cy, and images and transparent are parallel vectors
// indexed by image position, so each insert or erase must change both.
struct ImageList {
    int cx = 0;
    int cy = 0;
    bool masked = false;
    COLORREF background = CLR_NONE;
    std::vector<Surface> images;
    std::vector<std::vector<bool>> transparent;  // per image, per pixel
};

// g_mutex guards both the handle map and the contents of every ImageList. Find holds it only for
// the lookup, so callers lock again before touching a list's vectors.
std::mutex g_mutex;
std::map<HIMAGELIST, std::shared_ptr<ImageList>> g_lists;
// Handles are counters cast to HIMAGELIST, starting at 0x1000 and growing by one for each list
// created, so the map key alone identifies a list.
ULONG_PTR g_next = 0x1000;

// Returns a shared_ptr, so a list a caller already holds stays alive even if ImageList_Destroy
// erases it from the map meanwhile.
std::shared_ptr<ImageList> Find(HIMAGELIST h)
{
    std::lock_guard lock(g_mutex);
    auto it = g_lists.find(h);
    return it == g_lists.end() ? nullptr : it->second;
}

// Cuts a strip into images; `isTransparent(x, y)` says which pixels of the strip are masked.
template <class Pred>
int AddStrip(ImageList& list, const Surface& strip, Pred isTransparent)
{
    // A strip narrower than one image adds nothing and returns -1.
    if (list.cx <= 0 || strip.width < list.cx)
        return -1;
    const int first = static_cast<int>(list.images.size());
    // Only whole cx-wide columns become images, and a remainder narrower than cx is dropped.
    // Example: with cx 16 and a strip 40 wide, images start at left 0 and 16, and the last 8
    // columns are ignored.
    for (int left = 0; left + list.cx <= strip.width; left += list.cx) {
        Surface image(list.cx, list.cy, 0);
        std::vector<bool> mask(size_t(list.cx) * size_t(list.cy), false);
        // Rows past the strip's height stay zero in the image and unmasked.
        for (int y = 0; y < list.cy && y < strip.height; ++y) {
            for (int x = 0; x < list.cx; ++x) {
                image.Row(y)[x] = strip.At(left + x, y);
                // For a list created without ILC_MASK the predicate is not called and every pixel
                // is opaque.
                mask[size_t(y) * size_t(list.cx) + size_t(x)] = list.masked && isTransparent(left + x, y);
            }
        }
        list.images.push_back(std::move(image));
        list.transparent.push_back(std::move(mask));
    }
    // Returns the index of the first new image, which equals the image count before the call.
    return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    // Each side must be between 1 and 4096. The last two arguments are ignored.
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_shared<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->masked = (flags & ILC_MASK) != 0;
    std::lock_guard lock(g_mutex);
    HIMAGELIST h = reinterpret_cast<HIMAGELIST>(g_next++);
    g_lists[h] = list;
    return h;
}

BOOL ImageList_Destroy(HIMAGELIST h)
{
    std::lock_guard lock(g_mutex);
    return g_lists.erase(h) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST h, HBITMAP image, HBITMAP mask)
{
    auto list = Find(h);
    auto strip = velor::platform::BitmapSurface(image);
    if (!list || !strip)
        return -1;
    // Without a mask bitmap no pixel is transparent, even in a masked list.
    auto maskSurface = mask ? velor::platform::BitmapSurface(mask) : nullptr;
    std::lock_guard lock(g_mutex);
    return AddStrip(*list, *strip, [&](int x, int y) {
        // A mask pixel that is set (white) marks a transparent pixel.
        return maskSurface && x < maskSurface->width && y < maskSurface->height &&
               (maskSurface->At(x, y) & 0xFFFFFF) != 0;
    });
}

int ImageList_AddMasked(HIMAGELIST h, HBITMAP image, COLORREF maskColor)
{
    auto list = Find(h);
    auto strip = velor::platform::BitmapSurface(image);
    if (!list || !strip)
        return -1;
    // Only the low 24 bits are compared, so bits above the color do not affect the match.
    const uint32_t key = velor::platform::PixelFromColor(maskColor) & 0xFFFFFF;
    std::lock_guard lock(g_mutex);
    return AddStrip(*list, *strip, [&](int x, int y) { return (strip->At(x, y) & 0xFFFFFF) == key; });
}

BOOL ImageList_Remove(HIMAGELIST h, int index)
{
    auto list = Find(h);
    if (!list)
        return FALSE;
    std::lock_guard lock(g_mutex);
    // Index -1 empties the list but keeps its handle valid.
    if (index == -1) {
        list->images.clear();
        list->transparent.clear();
        return TRUE;
    }
    if (index < 0 || index >= static_cast<int>(list->images.size()))
        return FALSE;
    list->images.erase(list->images.begin() + index);
    list->transparent.erase(list->transparent.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST h)
{
    auto list = Find(h);
    std::lock_guard lock(g_mutex);
    return list ? static_cast<int>(list->images.size()) : 0;
}

// Reads cx and cy without the lock, since they are written only when the list is created.
BOOL ImageList_GetIconSize(HIMAGELIST h, int* cx, int* cy)
{
    auto list = Find(h);
    if (!list)
        return FALSE;
    if (cx)
        *cx = list->cx;
    if (cy)
        *cy = list->cy;
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST h, COLORREF color)
{
    auto list = Find(h);
    if (!list)
        return CLR_NONE;
    std::lock_guard lock(g_mutex);
    const COLORREF old = list->background;
    list->background = color;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST h)
{
    auto list = Find(h);
    std::lock_guard lock(g_mutex);
    return list ? list->background : CLR_NONE;
}

BOOL ImageList_Draw(HIMAGELIST h, int index, HDC dc, int x, int y, UINT style)
{
    auto list = Find(h);
    if (!list || !dc)
        return FALSE;
    // The image, mask and background are copied under the lock, so the pixel loop below runs
    // without holding it.
    Surface image;
    std::vector<bool> mask;
    COLORREF background;
    {
        std::lock_guard lock(g_mutex);
        if (index < 0 || index >= static_cast<int>(list->images.size()))
            return FALSE;
        image = list->images[size_t(index)];
        mask = list->transparent[size_t(index)];
        background = list->background;
    }
    // Transparent pixels are left untouched when ILD_TRANSPARENT is given or no background color
    // is set; otherwise they are painted with the background.
    const bool keepMasked = (style & ILD_TRANSPARENT) || background == CLR_NONE;
    for (int row = 0; row < image.height; ++row) {
        for (int col = 0; col < image.width; ++col) {
            const bool hole = mask[size_t(row) * size_t(image.width) + size_t(col)];
            // ILD_MASK draws the mask itself, white for transparent and black for opaque, ignoring
            // the image colors.
            if (style & ILD_MASK) {
                SetPixel(dc, x + col, y + row, hole ? RGB(255, 255, 255) : RGB(0, 0, 0));
                continue;
            }
            if (hole) {
                if (!keepMasked)
                    SetPixel(dc, x + col, y + row, background);
                continue;
            }
            SetPixel(dc, x + col, y + row, velor::platform::ColorFromPixel(image.At(col, row)));
        }
    }
    return TRUE;
}
