// Internal to platform/gdi: the object table shared by the drawing and text sources.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"

#include <memory>
#include <mutex>
#include <vector>

namespace velor::gdi {

using velor::platform::Surface;

enum class Kind { DC, Bitmap, Pen, Brush, Font };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selections = 0;  // DCs that have it selected; such an object cannot be deleted
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    std::shared_ptr<Surface> surface;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    bool hollow = false;
    COLORREF color = 0;
    std::shared_ptr<Surface> pattern;  // a copy of the bitmap at creation
};

struct FontFace;  // text.cpp
struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTA lf{};
    std::shared_ptr<FontFace> resolved;  // made on first use
};

struct DCState {
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT;
    POINT pos{0, 0};
    int stretchMode = BLACKONWHITE;
};

struct DC : Object {
    DC() : Object(Kind::DC) {}
    bool memory = false;
    std::shared_ptr<Surface> surface;  // window DCs; memory DCs draw on their bitmap's surface
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};  // window DCs, surface coordinates
    DCState st;
    std::vector<DCState> saved;
};

// One lock for every GDI call: objects are used on the GUI thread, but a stray call from another
// thread must not tear the table.
std::recursive_mutex& Lock();
Object* Find(HGDIOBJ handle);
// Enters an object into the table; handles are never reused.
HGDIOBJ AddObject(std::unique_ptr<Object> object);
template <class T>
T* FindAs(HGDIOBJ handle, Kind kind)
{
    Object* o = Find(handle);
    return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
DC* FindDC(HDC hdc);

// The surface a DC draws on and its drawable area in surface coordinates.
struct Target {
    Surface* surface = nullptr;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};
    bool Valid() const { return surface != nullptr; }
};
Target TargetOf(DC* dc);
RECT Intersect(const RECT& a, const RECT& b);

Font* CurrentFont(DC* dc);

}  // namespace velor::gdi
