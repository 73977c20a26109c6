// The framework's drawing classes: thin owners of GDI handles. A CGdiObject deletes its object
// when it is destroyed; CPaintDC and CClientDC end the paint or release the DC.
#pragma once

#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"
#include "platform/res/resource.h"
#include "platform/win/winbase.h"

#include <array>
#include <memory>

// Gives GDI pens, brushes, fonts, bitmaps and device contexts single owners: CGdiObject keeps one
// HGDIOBJ and deletes it when destroyed, and each subclass attaches the handle returned by its
// matching create call and converts back to the typed handle. CDC deletes its HDC only when
// m_owned is set. FromHandle and SelectObject hand back borrowed wrappers taken from per-thread
// rings, which are reused after 16 and 8 calls. CPaintDC and CClientDC take their DC from
// BeginPaint or GetDC and pair it with EndPaint or ReleaseDC in their destructors. Copying is
// deleted so no two wrappers delete the same handle.
class CGdiObject {
public:
    CGdiObject() = default;
    // The destructor is virtual, so deleting a subclass through a CGdiObject pointer still runs
    // DeleteObject on the held handle.
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object)
    {
        // A null handle, such as one from a failed create call, returns FALSE and leaves the
        // current handle in place, so callers can test the Create methods' results.
        if (!object)
            return FALSE;
        m_hObject = object;
        return TRUE;
    }
    HGDIOBJ Detach()
    {
        HGDIOBJ h = m_hObject;
        m_hObject = nullptr;
        return h;
    }
    BOOL DeleteObject()
    {
        if (!m_hObject)
            return FALSE;
        // Detach clears m_hObject before the handle is deleted, so a second call returns FALSE
        // instead of deleting the same handle twice.
        return ::DeleteObject(Detach());
    }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    // The conversion only casts the stored handle; this object keeps ownership and still deletes
    // it on destruction.
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    BOOL CreatePatternBrush(class CBitmap* bitmap);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, LPCSTR face)
    {
        return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline,
                                    strikeOut, charSet, outPrecision, clipPrecision, quality,
                                    pitchAndFamily, face));
    }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT id);
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    int GetBitmap(BITMAP* bm) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

inline BOOL CBrush::CreatePatternBrush(CBitmap* bitmap)
{
    // The bitmap pointer must not be null, because its handle is read directly to build the brush.
    return Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->m_hObject)));
}

class CDC {
public:
    CDC() = default;
    virtual ~CDC()
    {
        // Wrappers from FromHandle and the paint and client DCs clear m_owned, so only DCs made
        // through Attach or CreateCompatibleDC are deleted here.
        if (m_hDC && m_owned)
            ::DeleteDC(m_hDC);
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // A wrapper of a DC owned elsewhere, valid while the handler that received it runs (the
    // wrappers are recycled from a small per-thread ring).
    static CDC* FromHandle(HDC hdc)
    {
        if (!hdc)
            return nullptr;
        thread_local std::array<CDC, 16> ring;
        thread_local size_t next = 0;
        // The counter wraps modulo 16, so the seventeenth call reuses ring[0] (16 % 16 = 0) and
        // overwrites the DC that the first call returned.
        CDC& dc = ring[next++ % ring.size()];
        dc.m_hDC = hdc;
        // Clearing m_owned stops the ring wrapper's destructor from deleting a DC that belongs to
        // the caller.
        dc.m_owned = false;
        return &dc;
    }
    BOOL Attach(HDC hdc)
    {
        m_hDC = hdc;
        m_owned = true;
        // The handle is stored and marked owned even when it is null; the return value only
        // reports whether it is non-null.
        return hdc != nullptr;
    }
    HDC Detach()
    {
        HDC h = m_hDC;
        m_hDC = nullptr;
        return h;
    }
    // Passing a null dc makes a memory DC compatible with the screen.
    BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
    BOOL DeleteDC()
    {
        if (!m_hDC)
            return FALSE;
        return ::DeleteDC(Detach());
    }

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CPen* SelectObject(CPen* pen) { return Selected<CPen>(::SelectObject(m_hDC, pen->m_hObject)); }
    CBrush* SelectObject(CBrush* brush) { return Selected<CBrush>(::SelectObject(m_hDC, brush->m_hObject)); }
    CFont* SelectObject(CFont* font) { return Selected<CFont>(::SelectObject(m_hDC, font->m_hObject)); }
    CBitmap* SelectObject(CBitmap* bitmap) { return Selected<CBitmap>(::SelectObject(m_hDC, bitmap->m_hObject)); }

    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop)
    {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
    }
    void FillRect(LPCRECT rect, CBrush* brush) { ::FillRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject)); }
    void FillSolidRect(LPCRECT rect, COLORREF color)
    {
        // The background colour is saved before the fill and restored after it, so the caller's DC
        // state is unchanged. The temporary brush is deleted straight after the fill.
        COLORREF old = ::SetBkColor(m_hDC, color);
        HBRUSH b = ::CreateSolidBrush(color);
        ::FillRect(m_hDC, rect, b);
        ::DeleteObject(b);
        ::SetBkColor(m_hDC, old);
    }
    void FrameRect(LPCRECT rect, CBrush* brush) { ::FrameRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject)); }
    POINT MoveTo(int x, int y)
    {
        // If MoveToEx fails, the caller gets (0,0) as the previous position.
        POINT old{0, 0};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    POINT MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
    POINT GetCurrentPosition() const
    {
        POINT p{0, 0};
        ::GetCurrentPositionEx(m_hDC, &p);
        return p;
    }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    int DrawText(LPCSTR text, int length, LPRECT rect, UINT format) { return ::DrawTextA(m_hDC, text, length, rect, format); }
    BOOL TextOut(int x, int y, LPCSTR text, int length) { return ::TextOutA(m_hDC, x, y, text, length); }
    SIZE GetTextExtent(LPCSTR text, int length) const
    {
        SIZE s{0, 0};
        ::GetTextExtentPoint32A(m_hDC, text, length, &s);
        return s;
    }
    BOOL GetTextMetrics(TEXTMETRICA* tm) const { return ::GetTextMetricsA(m_hDC, tm); }

protected:
    bool m_owned = true;

private:
    // What SelectObject returns: a wrapper of the previous object, valid until the next call.
    template <class T>
    T* Selected(HGDIOBJ old)
    {
        if (!old)
            return nullptr;
        // Each T gets its own ring of 8 wrappers. A returned pointer stays valid until eight more
        // selections of the same type happen on this thread.
        thread_local std::array<std::unique_ptr<T>, 8> ring;
        thread_local size_t next = 0;
        auto& slot = ring[next++ % ring.size()];
        if (!slot)
            slot = std::make_unique<T>();
        // Detach clears the handle this slot wrapped before, so reusing the slot never deletes a
        // previously selected object.
        slot->Detach();
        slot->m_hObject = old;
        return slot.get();
    }
};

inline BOOL CBitmap::LoadBitmap(UINT id)
{
    // The bitmap is loaded from the executable's own module, with the integer id wrapped by
    // MAKEINTRESOURCEA.
    return Attach(::LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)));
}

inline BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

// The DC of one WM_PAINT: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND hwnd) : m_hWnd(hwnd)
    {
        // m_hWnd is already set by the initializer list before BeginPaint runs, so the
        // destructor's EndPaint uses the same window.
        m_hDC = ::BeginPaint(hwnd, &m_ps);
        // The paint DC belongs to BeginPaint and EndPaint, so the base destructor must not call
        // DeleteDC on it.
        m_owned = false;
    }
    template <class Wnd>
    explicit CPaintDC(Wnd* wnd) : CPaintDC(wnd->m_hWnd)
    {
    }
    // EndPaint runs in the derived destructor, before ~CDC, which does nothing here because
    // m_owned is false.
    ~CPaintDC() override { ::EndPaint(m_hWnd, &m_ps); }
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// A window's DC for drawing outside WM_PAINT.
class CClientDC : public CDC {
public:
    explicit CClientDC(HWND hwnd) : m_hWnd(hwnd)
    {
        m_hDC = ::GetDC(hwnd);
        m_owned = false;
    }
    template <class Wnd>
    explicit CClientDC(Wnd* wnd) : CClientDC(wnd ? wnd->m_hWnd : nullptr)
    {
    }
    // ReleaseDC gets the same HWND that was passed to GetDC, including null for the screen DC.
    ~CClientDC() override { ::ReleaseDC(m_hWnd, m_hDC); }

private:
    HWND m_hWnd;
};
