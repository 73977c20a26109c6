// What the controls share: class registration, fonts and text widths, notifications to the
// parent and their reflection, feeding the keyboard state, the beep, the text clipboard and
// the scroll-bar state of windows.
#include "platform/controls/internal.h"
#include "platform/input/keystate.h"

#include "platform/win/winbase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace velor::controls::detail {
// Registration hooks for the individual controls; RegisterControlClasses calls each of them once.
void RegisterStatic();
void RegisterButton();
void RegisterEdit();
void RegisterRichEdit();
void RegisterCombo();
void RegisterComboEx();
void RegisterTree();
void RegisterProgress();
void RegisterTrackbar();
void RegisterScrollBar();
void InstallMessageBoxWindow();
}  // namespace velor::controls::detail

namespace velor::controls {

using namespace detail;

// Registers every control class, the tooltip class, the display clipboard and the message-box
// window. std::call_once runs the list a single time even when several threads call at once, and
// later calls return without doing anything.
void RegisterControlClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStatic();
        RegisterButton();
        RegisterEdit();
        RegisterRichEdit();
        RegisterCombo();
        RegisterComboEx();
        RegisterTree();
        RegisterProgress();
        RegisterTrackbar();
        RegisterScrollBar();
        RegisterTooltipClass();
        InstallDisplayClipboard();
        InstallMessageBoxWindow();
    });
}

namespace detail {

// CS_DBLCLKS is always added, so every control receives double-click messages. A negative
// backgroundColor gives the class no brush. Any other value is treated as a system colour index
// and stored as index + 1, following the Win32 convention for class brushes.
void RegisterControlClass(const char* name, WNDPROC proc, int backgroundColor, UINT style)
{
    WNDCLASSA wc{};
    wc.style = style | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kExtraBytes;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = backgroundColor < 0 ? nullptr
                                           : reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(backgroundColor + 1));
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// Checks the procedure registered for the window's class in this module, not the procedure the
// window is using now. A subclassed window therefore still matches its class. A dead window or an
// unknown class name gives false.
bool ClassProcIs(HWND hwnd, WNDPROC proc)
{
    char cls[64] = {};
    if (!IsWindow(hwnd) || GetClassNameA(hwnd, cls, sizeof cls) <= 0)
        return false;
    WNDCLASSA wc{};
    if (!GetClassInfoA(GetModuleHandleA(nullptr), cls, &wc))
        return false;
    return wc.lpfnWndProc == proc;
}

// A null font means the stock DEFAULT_GUI_FONT, so every measure and paint has some font selected.
HFONT ControlFont(HFONT font)
{
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

namespace {
// One memory DC per thread, created on first use and deleted when the thread ends. Text measuring
// needs no lock and creates no DC per call.
HDC MeasureDC()
{
    thread_local struct Holder {
        HDC dc = CreateCompatibleDC(nullptr);
        ~Holder()
        {
            if (dc)
                DeleteDC(dc);
        }
    } holder;
    return holder.dc;
}
}  // namespace

// A length of zero or less returns 0 without touching the DC. The previous font is selected back
// afterwards, so the shared DC never keeps a caller's font.
int TextWidth(HFONT font, const char* text, int length)
{
    if (length <= 0)
        return 0;
    HDC dc = MeasureDC();
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text, length, &size);
    SelectObject(dc, old);
    return size.cx;
}

// Falls back to 13 when the metrics give no positive height, for example when GetTextMetricsA
// fails and leaves tm zeroed.
int FontHeight(HFONT font)
{
    HDC dc = MeasureDC();
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// GetObjectA must fill the whole LOGFONT, otherwise the result is empty. strnlen keeps the copy
// inside the face-name array even if it has no terminator.
std::string FaceOfFont(HFONT font)
{
    LOGFONTA lf{};
    if (!font || GetObjectA(font, sizeof lf, &lf) != sizeof lf)
        return {};
    return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
}

// Sends WM_COMMAND with the control id in the low word and the notification code in the high word.
// A control without a parent notifies nobody.
void NotifyParent(HWND control, UINT code)
{
    HWND parent = GetParent(control);
    if (!parent)
        return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The default colours are set on the DC before the parent is asked. The parent's handler may then
// change them. A null brush from the parent, or no parent at all, falls back to a solid fill in
// backDefault.
void FillCtlColor(HWND control, UINT message, HDC dc, const RECT& rect, COLORREF textDefault,
                  COLORREF backDefault)
{
    SetTextColor(dc, textDefault);
    SetBkColor(dc, backDefault);
    HWND parent = GetParent(control);
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc),
                                                                   reinterpret_cast<LPARAM>(control)))
                          : nullptr;
    if (brush)
        FillRect(dc, &rect, brush);
    else
        FillSolid(dc, rect, backDefault);
}

// With centred, the bitmap is placed in the middle of box. For example, a box 100 wide and a
// bitmap 40 wide give x = left + 30. offset then shifts the image right and down by the same
// amount. If GetObjectA fails, bm stays zero and nothing is copied.
void DrawBitmap(HDC dc, HBITMAP bitmap, const RECT& box, bool centred, int offset)
{
    BITMAP bm{};
    GetObjectA(bitmap, sizeof bm, &bm);
    int x = box.left, y = box.top;
    if (centred) {
        x += (box.right - box.left - bm.bmWidth) / 2;
        y += (box.bottom - box.top - bm.bmHeight) / 2;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(dc, x + offset, y + offset, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

// DefWindowProcA stores the text, then the whole client area is invalidated with erase so the new
// text is repainted.
LRESULT SetTextAndRepaint(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    const LRESULT r = DefWindowProcA(hwnd, WM_SETTEXT, wParam, lParam);
    InvalidateRect(hwnd, nullptr, TRUE);
    return r;
}

// Only IMAGE_BITMAP is accepted. Any other type returns 0 and leaves the stored bitmap as it was.
// The previous handle is returned to the caller and is not deleted here.
LRESULT SetBitmapImage(HWND hwnd, HBITMAP& bitmap, WPARAM type, LPARAM image)
{
    if (type != IMAGE_BITMAP)
        return 0;
    HBITMAP old = bitmap;
    bitmap = reinterpret_cast<HBITMAP>(image);
    InvalidateRect(hwnd, nullptr, TRUE);
    return reinterpret_cast<LRESULT>(old);
}

// Follows WM_SETFONT: wParam is the font, and a nonzero LOWORD(lParam) asks for a repaint.
LRESULT KeepFont(HWND hwnd, HFONT& font, WPARAM wParam, LPARAM lParam)
{
    font = reinterpret_cast<HFONT>(wParam);
    if (LOWORD(lParam))
        InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
}

// The client rectangle is read only when BeginPaint gave a DC.
PaintScope::PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_))
{
    if (dc_)
        GetClientRect(hwnd, &client_);
}

// A scope whose BeginPaint failed ends nothing. Otherwise the font that was selected before the
// first SelectFont is put back before EndPaint.
PaintScope::~PaintScope()
{
    if (!dc_)
        return;
    if (fontSelected_)
        SelectObject(dc_, oldFont_);
    EndPaint(hwnd_, &ps_);
}

// Only the first selection records the old font. Later selections in the same scope therefore
// still restore the DC's original font, not one of our own.
void PaintScope::SelectFont(HFONT font)
{
    HGDIOBJ old = SelectObject(dc_, ControlFont(font));
    if (!fontSelected_) {
        oldFont_ = old;
        fontSelected_ = true;
    }
}

}  // namespace detail

// ---- Reflection ----

namespace {
// Counts the ReflectNotify calls in progress on this thread; UnhandledReflection only marks a flag
// while the count is above zero.
thread_local int t_reflectionDepth = 0;
// Set by UnhandledReflection during the current reflection, and read back by ReflectNotify to
// decide whether the parent gets the notification.
thread_local bool t_reflectionUnhandled = false;
}  // namespace

// Outside any ReflectNotify call, nothing is marked and the answer is simply 0.
LRESULT UnhandledReflection()
{
    if (t_reflectionDepth > 0)
        t_reflectionUnhandled = true;
    return 0;
}

LRESULT ReflectNotify(HWND control, UINT code, NMHDR* hdr)
{
    hdr->hwndFrom = control;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    hdr->code = code;
    // Nested notifications (a handler that sends another) each keep their own answer.
    const bool outerUnhandled = t_reflectionUnhandled;
    t_reflectionUnhandled = false;
    ++t_reflectionDepth;
    // The control's own procedure sees the notification first. If nothing there calls
    // UnhandledReflection, its result is final.
    LRESULT result = SendMessageA(control, OCM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
    --t_reflectionDepth;
    const bool unhandled = t_reflectionUnhandled;
    t_reflectionUnhandled = outerUnhandled;
    // A control destroyed by its own handler is not followed to a parent. The reflected result is
    // returned as it is.
    if (!unhandled || !IsWindow(control))
        return result;
    HWND parent = GetParent(control);
    if (!parent)
        return 0;
    return SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

namespace detail {

// Key messages are only recorded and still go on to the control, so the function returns false for
// them. Every message in the 0x400-wide OCM range is answered as an unhandled reflection, and true
// says *result holds that answer.
bool CommonControlMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP)
        TrackKeys(message, wParam);
    if (message >= OCM__BASE && message <= OCM__BASE + 0x3FF) {
        *result = UnhandledReflection();
        return true;
    }
    return false;
}

}  // namespace detail

// ---- Keyboard state (kept by platform/input, where GetKeyState lives) ----

void detail::TrackKeys(UINT message, WPARAM key)
{
    // Keeps the keyboard state that GetKeyState reads current with the keys that reach the
    // controls.
    velor::input::NoteKeyMessage(message, key);
}

}  // namespace velor::controls

// ---- Beep ----

namespace {
// Guards g_beeps, since MessageBeep may be called from any thread.
std::mutex g_beepMutex;
std::vector<UINT> g_beeps;
}  // namespace

// Records the requested sound type for tests instead of playing it, and always reports success.
BOOL MessageBeep(UINT type)
{
    std::lock_guard lock(g_beepMutex);
    g_beeps.push_back(type);
    return TRUE;
}

// Returns a copy, so callers can read it without holding the lock.
std::vector<UINT> velor::controls::Beeps()
{
    std::lock_guard lock(g_beepMutex);
    return g_beeps;
}

void velor::controls::ClearBeeps()
{
    std::lock_guard lock(g_beepMutex);
    g_beeps.clear();
}

// ---- Clipboard ----

namespace {

// Windows-1252 at 0x80-0x9F; the rest of the 8-bit range is Latin-1. The five codes 1252 leaves
// free keep their C1 control characters, so every byte goes there and back.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80–0x9F are looked up in the table. Every other byte maps to the code point of the same
// value.
std::u16string Cp1252ToUnicode(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

// The reverse direction: ASCII and 0xA0–0xFF pass through unchanged. Other characters are searched
// in the 32-entry table and become 0x80 plus their index. Anything that is not found becomes '?'.
std::string Cp1252FromUnicode(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = velor::controls::NextUtf16Char(text, i);  // beyond 16 bits: one '?'
        char byte = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = static_cast<char>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c)
                    byte = static_cast<char>(0x80 + k);
        }
        out += byte;
    }
    return out;
}

// Built once as a function-local static. FaceTextCodec returns it for any face that has no
// registered codec.
const velor::controls::TextCodec& Cp1252Codec()
{
    static const velor::controls::TextCodec codec{&Cp1252ToUnicode, &Cp1252FromUnicode};
    return codec;
}

// Compares faces byte by byte, ignoring ASCII case. Strings of different lengths never match.
bool SameFace(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::mutex g_codecMutex;
// Registered codecs by face name, at most one per face under SameFace. Guarded by g_codecMutex.
std::vector<std::pair<std::string, velor::controls::TextCodec>> g_codecs;

// What the clipboard holds: the Unicode text, and the 8-bit text it came from with the name of
// that text's code. With a system clipboard, this is what we put there last; what the system
// holds decides, and the 8-bit text counts only while the system still holds our Unicode.
struct ClipboardContent {
    bool hasText = false;
    std::u16string unicode;
    // When set, bytes and codecKey are the program's 8-bit text and the registered face name of
    // its codec. An empty key stands for the default codec.
    bool hasBytes = false;
    std::string bytes;
    std::string codecKey;
};

std::mutex g_clipMutex;
velor::controls::ClipboardBackend g_clipBackend;
// The local clipboard copy; it is read and written only under g_clipMutex.
ClipboardContent g_clip;

// The system's text, UTF-8 with LF, from the program's CR LF text, and back.
std::string SystemText(const std::u16string& text)
{
    // Drops a CR only when an LF follows it, so a lone CR survives. For example, "a\r\nb" becomes
    // "a\nb".
    std::u16string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
            lf += text[i];
    return velor::controls::Utf8FromUtf16(lf);
}

std::u16string ProgramText(const std::string& utf8)
{
    const std::u16string text = velor::controls::Utf16FromUtf8(utf8);
    std::u16string out;
    out.reserve(text.size());
    // Puts a CR before each LF that does not already follow one. For example, "a\nb" becomes
    // "a\r\nb", while "a\r\nb" is left as it is.
    for (const char16_t c : text) {
        if (c == u'\n' && (out.empty() || out.back() != u'\r'))
            out += u'\r';
        out += c;
    }
    return out;
}

void Store(ClipboardContent content)
{
    std::unique_lock lock(g_clipMutex);
    auto set = g_clipBackend.set;
    g_clip = std::move(content);
    const std::u16string unicode = g_clip.unicode;
    // The backend is called after the lock is released. A backend that re-entered the clipboard
    // functions would otherwise block on the same mutex.
    lock.unlock();
    if (set)
        set(SystemText(unicode));
}

// The clipboard's content as it stands; false when it holds no text.
bool Load(ClipboardContent* content)
{
    std::unique_lock lock(g_clipMutex);
    auto get = g_clipBackend.get;
    // Without a backend, the local copy is the whole answer.
    if (!get) {
        *content = g_clip;
        return g_clip.hasText;
    }
    ClipboardContent mine = g_clip;
    lock.unlock();
    std::string utf8;
    if (!get(&utf8))
        return false;
    content->hasText = true;
    content->unicode = ProgramText(utf8);
    // The 8-bit text is kept only if what the system now holds equals, after the LF conversion,
    // the Unicode text we last stored. Text put there by anyone else drops our bytes.
    content->hasBytes = mine.hasBytes && mine.hasText && SystemText(mine.unicode) == utf8;
    if (content->hasBytes) {
        content->bytes = mine.bytes;
        content->codecKey = mine.codecKey;
    }
    return true;
}

}  // namespace

void velor::controls::SetFaceTextCodec(const std::string& face, TextCodec codec)
{
    std::lock_guard lock(g_codecMutex);
    // Any earlier entry for the face is removed first, whatever its case. A codec that lacks
    // either direction is not added, so passing such a codec just unregisters the face.
    std::erase_if(g_codecs, [&](const auto& entry) { return SameFace(entry.first, face); });
    if (codec.toUnicode && codec.fromUnicode)
        g_codecs.emplace_back(face, std::move(codec));
}

const velor::controls::TextCodec& velor::controls::FaceTextCodec(const std::string& face, std::string* key)
{
    std::lock_guard lock(g_codecMutex);
    for (const auto& [name, codec] : g_codecs) {
        // The first match wins. key receives the registered spelling, and GetClipboardText
        // compares that spelling with the stored codecKey.
        if (SameFace(name, face)) {
            if (key)
                *key = name;
            return codec;
        }
    }
    if (key)
        key->clear();
    return Cp1252Codec();
}

void velor::controls::SetClipboardBackend(ClipboardBackend backend)
{
    std::lock_guard lock(g_clipMutex);
    g_clipBackend = std::move(backend);
    // Everything stored locally belonged to the old clipboard, so it is dropped.
    g_clip = {};  // another clipboard: nothing of ours is on it
}

void velor::controls::SetClipboardText(const std::string& text, const std::string& face)
{
    std::string key;
    const TextCodec& codec = FaceTextCodec(face, &key);
    // key is passed as the face. It resolves again to the same registered entry, so the stored
    // codecKey matches what a later read under this face computes.
    SetClipboardText(text, key, codec.toUnicode(text));
}

void velor::controls::SetClipboardText(const std::string& text, const std::string& face, const std::u16string& unicode)
{
    ClipboardContent content;
    FaceTextCodec(face, &content.codecKey);
    content.hasText = true;
    content.unicode = unicode;
    content.hasBytes = true;
    content.bytes = text;
    Store(std::move(content));
}

bool velor::controls::GetClipboardText(std::string* text, const std::string& face)
{
    ClipboardContent content;
    if (!Load(&content))
        return false;
    std::string key;
    const TextCodec& codec = FaceTextCodec(face, &key);
    *text = content.hasBytes && content.codecKey == key ? content.bytes : codec.fromUnicode(content.unicode);
    return true;
}

// Stores no 8-bit text, so every GetClipboardText converts from this Unicode.
void velor::controls::SetClipboardUnicode(const std::u16string& text)
{
    ClipboardContent content;
    content.hasText = true;
    content.unicode = text;
    Store(std::move(content));
}

bool velor::controls::GetClipboardUnicode(std::u16string* text)
{
    ClipboardContent content;
    if (!Load(&content))
        return false;
    *text = content.unicode;
    return true;
}

// Clears only the local copy. With a backend, Load still reports the system's text.
void velor::controls::ClearClipboard()
{
    std::lock_guard lock(g_clipMutex);
    g_clip = {};
}

char32_t velor::controls::NextUtf16Char(std::u16string_view text, size_t& i)
{
    // Reads one unit, or two for a valid surrogate pair. For example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate becomes U+FFFD.
    const char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
}

std::u16string velor::controls::Utf16FromUtf8(const std::string& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i++]);
        char32_t c = lead;
        if (lead >= 0x80) {
            // Leads C0, C1 and F5–FF, and stray continuation bytes, get no trail count and become
            // U+FFFD. The payload starts from the lead's low bits: for C3 A9, v = 0xC3 & 0x1F = 3,
            // then (3 << 6) | 0x29 = 0xE9.
            const int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
            c = 0xFFFD;
            if (more > 0) {
                char32_t v = lead & (0x3F >> more);
                size_t k = 0;
                for (; k < size_t(more) && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; ++k)
                    v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                if (k == size_t(more)) {
                    // Only a complete sequence is consumed. After a short one, i stays just past
                    // the lead, so the trail bytes are decoded again on their own.
                    i += k;  // a broken sequence loses only its lead byte
                    const bool overlong = (more == 2 && v < 0x800) || (more == 3 && v < 0x10000);
                    if (!overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                        c = v;
                }
            }
        }
        // Code points above 16 bits become a surrogate pair. For example, 0x1F600 gives 0xD800 +
        // 0x3D and 0xDC00 + 0x200.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string velor::controls::Utf8FromUtf16(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Lone surrogates come in as U+FFFD, so every output sequence is valid UTF-8. For example,
        // 0xE9 is written as C3 A9.
        const char32_t c = NextUtf16Char(text, i);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- Scroll bars ----

namespace {
struct BarState {
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
};
std::mutex g_scrollMutex;
// Scroll state keyed by window and bar id. Entries are created on first write and removed by
// ForgetScrollBars.
std::map<std::pair<HWND, int>, BarState> g_bars;

// The highest position leaves a full page visible: max − page + 1, never below min. For example,
// range 0–99 with page 10 gives 90, so 95 is clamped to 90. With page 0, the top is max.
int ClampPos(const BarState& b, int pos)
{
    int top = b.page > 0 ? b.max - static_cast<int>(b.page) + 1 : b.max;
    top = std::max(top, b.min);
    return std::clamp(pos, b.min, top);
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (!info || !IsWindow(hwnd))
        return 0;
    int pos;
    {
        std::lock_guard lock(g_scrollMutex);
        BarState& b = g_bars[{hwnd, bar}];
        if (info->fMask & SIF_RANGE) {
            b.min = info->nMin;
            // max is raised to min when the range would be inverted.
            b.max = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE)
            b.page = std::min<UINT>(info->nPage, static_cast<UINT>(b.max - b.min + 1));
        if (info->fMask & SIF_POS)
            b.pos = info->nPos;
        // The position is clamped on every call, not only with SIF_POS, so a smaller range or a
        // larger page pulls the stored position back in.
        b.pos = ClampPos(b, b.pos);
        pos = b.pos;
    }
    // The window's own horizontal and vertical bars are kept in step through SyncStandardBars. Any
    // other bar id only invalidates the window.
    if (bar == SB_HORZ || bar == SB_VERT)
        velor::controls::detail::SyncStandardBars(hwnd);
    else if (redraw)
        InvalidateRect(hwnd, nullptr, FALSE);  // a bar control shows its own state
    if (redraw)
        InvalidateRect(hwnd, nullptr, TRUE);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (!info || !IsWindow(hwnd))
        return FALSE;
    std::lock_guard lock(g_scrollMutex);
    auto it = g_bars.find({hwnd, bar});
    // An unknown window or bar reads as all zeros and still returns TRUE. find is used so that
    // reading creates no entry.
    BarState b = it == g_bars.end() ? BarState{} : it->second;
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = b.page;
    if (info->fMask & SIF_POS)
        info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = b.trackPos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    // The old position is read before the change and returned. The new position may still be
    // clamped by SetScrollInfo.
    const int old = GetScrollPos(hwnd, bar);
    si.nPos = pos;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO si{sizeof(si), SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si))
        return 0;
    return si.nPos;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si{sizeof(si), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    SCROLLINFO si{sizeof(si), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si))
        return FALSE;
    if (minPos)
        *minPos = si.nMin;
    if (maxPos)
        *maxPos = si.nMax;
    return TRUE;
}

namespace velor::controls::detail {
// A window's bars go with it.
void ForgetScrollBars(HWND hwnd)
{
    // The standard bars are forgotten before the lock is taken.
    ForgetStandardBars(hwnd);
    std::lock_guard lock(g_scrollMutex);
    for (auto it = g_bars.begin(); it != g_bars.end();)
        it = it->first.first == hwnd ? g_bars.erase(it) : std::next(it);
}

void SetScrollTrackPos(HWND hwnd, int bar, int pos)
{
    std::lock_guard lock(g_scrollMutex);
    // Only the track position changes. A bar that was never set is created here with all other
    // values zero.
    g_bars[{hwnd, bar}].trackPos = pos;
}
}  // namespace velor::controls::detail
