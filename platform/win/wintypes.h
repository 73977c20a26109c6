// Basic types of the Windows-like platform layer. Message parameters are pointer-sized; wire and
// file structures never use these types' sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

// BOOL is an int, so it holds values besides TRUE and FALSE; test it for non-zero rather than
// comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
// LONG and DWORD are fixed at 32 bits. On LP64 platforms, where long is 64 bits, RECT, POINT and
// packed values keep their 32-bit width.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef short SHORT;
typedef unsigned short USHORT;
// WCHAR is a 16-bit code unit, not wchar_t, whose width differs between platforms.
typedef char16_t WCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef DWORD COLORREF;
typedef LONG HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are opaque pointers to distinct tag types, so they do not mix by accident.
#define VELOR_DECLARE_HANDLE(name) \
    struct name##__ { int unused; }; \
    typedef struct name##__* name
// HANDLE and HGDIOBJ are plain void*, so any tagged handle converts to them implicitly. The tagged
// types do not convert to one another.
typedef void* HANDLE;
VELOR_DECLARE_HANDLE(HWND);
VELOR_DECLARE_HANDLE(HINSTANCE);
VELOR_DECLARE_HANDLE(HMENU);
VELOR_DECLARE_HANDLE(HICON);
VELOR_DECLARE_HANDLE(HDC);
VELOR_DECLARE_HANDLE(HACCEL);
VELOR_DECLARE_HANDLE(HHOOK);
VELOR_DECLARE_HANDLE(HKEY);
typedef void* HGDIOBJ;
VELOR_DECLARE_HANDLE(HBITMAP);
VELOR_DECLARE_HANDLE(HBRUSH);
VELOR_DECLARE_HANDLE(HPEN);
VELOR_DECLARE_HANDLE(HFONT);
VELOR_DECLARE_HANDLE(HRGN);
VELOR_DECLARE_HANDLE(HPALETTE);
// These are aliases, not distinct tags, so HMODULE and HINSTANCE, and HCURSOR and HICON, mix
// freely.
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HANDLE HGLOBAL;

// The all-ones pointer value, distinct from nullptr.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// The first argument is the low part. Example: MAKEWORD(0x34, 0x12) is 0x1234, and
// MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
// Going through DWORD_PTR accepts pointer-sized WPARAM and LPARAM values. HIWORD takes only bits
// 16 to 31, so higher bits of a 64-bit value are ignored.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)(((DWORD_PTR)(w) >> 8) & 0xff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Casting through short sign-extends. Example: a LOWORD of 0xFFFF gives -1, so coordinates left of
// or above the origin stay negative.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Red sits in the low byte and blue in bits 16 to 23. Example: RGB(1, 2, 3) is 0x030201.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define MAX_PATH 260

struct POINT { LONG x; LONG y; };
struct SIZE { LONG cx; LONG cy; };
struct RECT { LONG left; LONG top; LONG right; LONG bottom; };
typedef POINT* LPPOINT;
typedef SIZE* LPSIZE;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// One 64-bit value split into two DWORDs, low half first.
struct FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; };
