// Resources of the program: dialog templates, menus, accelerators, string tables, icons, cursors
// and bitmaps, read from our own plain-text resource files (see resources/README.md) and BMP
// files. The win32-like calls (FindResource, LoadBitmap, LoadCursor, ...) sit on top.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/win/wintypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

VELOR_DECLARE_HANDLE(HRSRC);

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_FONT MAKEINTRESOURCEA(8)
#define RT_ACCELERATOR MAKEINTRESOURCEA(9)

// Standard cursors.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// Menu item flags as the menu resources carry them.
#define MF_STRING 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_SEPARATOR 0x0800

// Accelerator flags.
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DestroyIcon(HICON icon);
// The cursor shown; display backends read it (headless: tests read it).
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

#define LoadBitmap LoadBitmapA
#define LoadCursor LoadCursorA
#define LoadIcon LoadIconA
#define LoadString LoadStringA
#define FindResource FindResourceA

namespace velor::platform {

// A dialog template. Coordinates are pixels of the dialog's client area (no dialog units: the
// skins are drawn in pixels).
struct DialogItem {
    int id = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::vector<std::string> init;  // dialog-init data: the strings of a combo box
};
struct DialogTemplate {
    int id = 0;
    std::string className;  // empty: the standard dialog class
    std::string caption;
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string fontFace;
    int fontSize = 0;
    int background = 0;  // the skin bitmap the template is laid out on (0 for none)
    std::vector<DialogItem> items;
};

struct MenuItemResource {
    UINT id = 0;
    std::string text;
    UINT flags = MF_STRING;
    std::vector<MenuItemResource> children;  // MF_POPUP
};
struct MenuResource {
    int id = 0;
    std::vector<MenuItemResource> items;
};

struct AccelResource {
    BYTE fVirt = 0;
    WORD key = 0;
    WORD cmd = 0;
};

// A resource kept as the bytes of its file (fonts): FindResource, LoadResource, LockResource and
// SizeofResource give them as they are.
struct RawResource {
    int id = 0;
    std::string file;  // full path
    std::vector<unsigned char> bytes;
};

struct ImageResource {
    int id = 0;
    std::string file;  // full path
    int hotX = 0, hotY = 0;
};

// Everything one resource file (with its includes) declares.
struct ResourceSet {
    std::map<int, ImageResource> bitmaps;
    std::map<int, ImageResource> cursors;
    std::map<int, ImageResource> icons;
    std::map<int, DialogTemplate> dialogs;
    std::map<int, MenuResource> menus;
    std::map<int, std::vector<AccelResource>> accelerators;
    std::map<int, std::string> strings;
    std::map<int, RawResource> fonts;
};

// Parses a resource file. Problems (syntax, duplicate ids within one kind, missing files) are
// appended to `errors` as "file:line: text"; the rest of the file is still read.
ResourceSet ParseResourceFile(const std::string& path, std::vector<std::string>& errors);
// The build's check: parses, then verifies that every BMP loads, that ids are unique, and that
// every template with a background fits it (its size equals the bitmap's, its controls inside).
std::vector<std::string> CheckResources(const std::string& path);

// The program's resources: the file "velor.res" in the resource folder, loaded on first use.
// The folder is, in order: SetResourceFolder, $VELOR_RESOURCE_DIR, "resources" beside the
// executable, the source tree's resources/.
void SetResourceFolder(const std::string& folder);
const ResourceSet& ProgramResources();
const DialogTemplate* FindDialogTemplate(int id);
const MenuResource* FindMenuResource(int id);
const std::vector<AccelResource>* FindAcceleratorResource(int id);

// BMP files (BITMAPFILEHEADER + BITMAPINFOHEADER, 1/4/8/24/32 bpp, uncompressed) into a bitmap.
// Bad or truncated files give null with ERROR_INVALID_DATA.
HBITMAP LoadBmpFile(const std::string& path);
HBITMAP LoadBmpBytes(const std::vector<unsigned char>& bytes);

// Cursor and icon images, for backends and tests.
struct CursorInfo {
    std::shared_ptr<Surface> image;  // null for the standard cursors
    int hotX = 0, hotY = 0;
    int resourceId = 0;  // the resource or IDC_ number it came from
};
bool GetCursorInfoOf(HCURSOR cursor, CursorInfo& info);

}  // namespace velor::platform
