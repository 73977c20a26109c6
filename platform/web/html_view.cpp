// The view window: a document, its layout for the current width, and a vertical scroll
// position with its bar. The layout is made again only when the document or the width changed.
// A page taller than the window shows the layer's standard vertical bar (WS_VSCROLL), at the
// left of a right-to-left page as a browser puts it, and the page is laid out beside it.
#include "platform/web/html_view.h"

#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/paths.h"
#include "platform/win/windows.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace velor::web {

namespace {

constexpr int kDataSlot = 0;
constexpr int kWheelStep = 48;
constexpr int kLineStep = 16;  // an arrow of the bar
constexpr int kWheelDelta = 120;  // one notch of the wheel
// A page bigger than this is not a page the program writes; it is refused, not read.
constexpr std::streamoff kMaxPageBytes = 4 << 20;
// Posted by a page fetch when it ended; wParam is the fetch's token.
constexpr UINT kPageFetched = WM_USER + 0x100;

struct ViewData {
    HtmlDocument document;
    PageLayout layout;
    std::uint64_t laidOutVersion = ~std::uint64_t{0};
    int laidOutWidth = -1;
    int scrollY = 0;
    // Set by a scroll to the end: the page is laid out only when it is drawn or asked about,
    // and the end is where it then stands.
    bool atEnd = false;
    std::string pressedHref;
    WebProxy proxy;
    // The running fetch and its token: a result of an earlier fetch that was replaced is
    // dropped when it arrives.
    std::unique_ptr<PageFetch> fetch;
    std::string fetchUrl;
    WPARAM fetchToken = 0;
};

bool IsUtf8Charset(const std::string& charset) { return charset == "utf-8" || charset == "utf8"; }

void ShowPage(ViewData& d, const std::string& html, TextCode code)
{
    d.document.Write(html);
    d.document.SetTextCode(code);
    d.scrollY = 0;
    d.atEnd = false;
}

void OnPageFetched(HWND hwnd, ViewData& d, WPARAM token)
{
    if (!d.fetch || token != d.fetchToken || !d.fetch->Done())
        return;
    const FetchedPage page = d.fetch->Result();
    d.fetch.reset();
    if (page.ok)
        ShowPage(d, page.body, TextCode::Utf8);
    else
        ShowPage(d, FetchFailurePage(d.fetchUrl, page.error), TextCode::Utf8);
    InvalidateRect(hwnd, nullptr, FALSE);
}

ViewData* Data(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::string_view(name) != kHtmlViewClass)
        return nullptr;
    return reinterpret_cast<ViewData*>(GetWindowLongPtrA(hwnd, kDataSlot));
}

int ClientWidth(HWND hwnd)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return rc.right - rc.left;
}

int ClientHeight(HWND hwnd)
{
    RECT rc{};
    GetClientRect(hwnd, &rc);
    return rc.bottom - rc.top;
}

int BarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

bool HasBar(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_VSCROLL) != 0; }

// The page's left edge in the window: beside a bar at the left.
int PageLeft(HWND hwnd, const ViewData& d)
{
    return HasBar(hwnd) && d.document.IsRightToLeft() ? BarWidth() : 0;
}

// Shows the bar when the page is taller than the window and hides it when it is not; the bar
// shows the page's height, the window's share of it and the scroll position.
void SyncBar(HWND hwnd, ViewData& d)
{
    const bool wanted = d.layout.height > ClientHeight(hwnd);
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    const LONG ex = GetWindowLongA(hwnd, GWL_EXSTYLE);
    // The standard bar stands at the left of a right-to-left window.
    const LONG wantedEx = d.document.IsRightToLeft() ? ex | WS_EX_LAYOUTRTL : ex & ~WS_EX_LAYOUTRTL;
    if (wantedEx != ex)
        SetWindowLongA(hwnd, GWL_EXSTYLE, wantedEx);
    if (wanted != HasBar(hwnd))
        SetWindowLongA(hwnd, GWL_STYLE, wanted ? style | WS_VSCROLL : style & ~WS_VSCROLL);
    SCROLLINFO now{sizeof now, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, SB_VERT, &now);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, d.layout.height - 1),
                  static_cast<UINT>(std::max(0, ClientHeight(hwnd))), d.scrollY, 0};
    if (!wanted)
        si.nMax = 0, si.nPage = 0, si.nPos = 0;
    const bool barChanged = wanted != (velor::controls::GetStandardScrollBar(hwnd, SB_VERT) != nullptr);
    if (barChanged || wantedEx != ex || now.nMax != si.nMax || now.nPage != si.nPage || now.nPos != si.nPos)
        SetScrollInfo(hwnd, SB_VERT, &si, FALSE);
}

PageLayout& Layout(HWND hwnd, ViewData& d)
{
    auto layOut = [&](int width) {
        HDC dc = CreateCompatibleDC(nullptr);
        d.layout = LayOutPage(d.document, width, dc);
        DeleteDC(dc);
        d.laidOutVersion = d.document.Version();
        d.laidOutWidth = width;
    };
    // A page that fits the window's whole width needs no bar; one that does not is laid out
    // beside the bar, which only makes it taller. A page laid out beside the bar that fits the
    // window fits it at the whole width too.
    const int full = ClientWidth(hwnd);
    const int besideBar = std::max(0, full - BarWidth());
    const int height = ClientHeight(hwnd);
    const bool current = d.laidOutVersion == d.document.Version();
    if (!current || (d.laidOutWidth != full && d.laidOutWidth != besideBar) ||
        (d.laidOutWidth == besideBar && d.layout.height <= height)) {
        layOut(full);
    }
    if (d.laidOutWidth == full && d.layout.height > height && besideBar != full)
        layOut(besideBar);
    if (d.atEnd)
        d.scrollY = std::max(0, d.layout.height - height);
    d.scrollY = std::clamp(d.scrollY, 0, std::max(0, d.layout.height - height));
    SyncBar(hwnd, d);
    return d.layout;
}

int LastScroll(HWND hwnd, ViewData& d) { return std::max(0, Layout(hwnd, d).height - ClientHeight(hwnd)); }

void SetScroll(HWND hwnd, ViewData& d, int y)
{
    d.atEnd = false;
    const int clamped = std::clamp(y, 0, LastScroll(hwnd, d));
    if (clamped != d.scrollY) {
        d.scrollY = clamped;
        SyncBar(hwnd, d);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// A step of the bar: its arrows, the track beside the thumb, the thumb dragged.
void OnBarScroll(HWND hwnd, ViewData& d, int code)
{
    const int page = std::max(kLineStep, ClientHeight(hwnd) - kLineStep);
    switch (code) {
    case SB_LINEUP: SetScroll(hwnd, d, d.scrollY - kLineStep); break;
    case SB_LINEDOWN: SetScroll(hwnd, d, d.scrollY + kLineStep); break;
    case SB_PAGEUP: SetScroll(hwnd, d, d.scrollY - page); break;
    case SB_PAGEDOWN: SetScroll(hwnd, d, d.scrollY + page); break;
    case SB_TOP: SetScroll(hwnd, d, 0); break;
    case SB_BOTTOM: SetScroll(hwnd, d, LastScroll(hwnd, d)); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The position in full: the message's word holds only 16 bits of it.
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        GetScrollInfo(hwnd, SB_VERT, &si);
        SetScroll(hwnd, d, si.nTrackPos);
        break;
    }
    default: break;
    }
}

void Paint(HWND hwnd, ViewData& d)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    const PageLayout& page = Layout(hwnd, d);
    const int left = PageLeft(hwnd, d);
    RECT client{};
    GetClientRect(hwnd, &client);
    HBRUSH background = CreateSolidBrush(page.background);
    FillRect(dc, &client, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = nullptr;
    for (const LaidOutText& piece : page.pieces) {
        const int top = piece.box.top - d.scrollY;
        if (top >= client.bottom || piece.box.bottom - d.scrollY <= 0)
            continue;
        HGDIOBJ previous = SelectObject(dc, FontFor(piece.face, piece.pixelHeight, !piece.href.empty()));
        if (!oldFont)
            oldFont = previous;
        SetTextColor(dc, piece.color);
        TextOutA(dc, left + piece.box.left, top, piece.text.data(), static_cast<int>(piece.text.size()));
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

const LaidOutText* PieceAt(HWND hwnd, ViewData& d, LPARAM lParam)
{
    const int x = static_cast<short>(LOWORD(lParam)) - PageLeft(hwnd, d);
    const int y = static_cast<short>(HIWORD(lParam)) + d.scrollY;
    for (const LaidOutText& piece : Layout(hwnd, d).pieces)
        if (x >= piece.box.left && x < piece.box.right && y >= piece.box.top && y < piece.box.bottom)
            return &piece;
    return nullptr;
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* d = new ViewData;
        SetWindowLongPtrA(hwnd, kDataSlot, reinterpret_cast<LONG_PTR>(d));
        d->document.SetChangeListener([hwnd] { InvalidateRect(hwnd, nullptr, FALSE); });
    }
    auto* d = reinterpret_cast<ViewData*>(GetWindowLongPtrA(hwnd, kDataSlot));
    if (!d)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY:
        SetWindowLongPtrA(hwnd, kDataSlot, 0);
        delete d;  // a running fetch is stopped and its thread joined
        velor::controls::ForgetWindowScrollBars(hwnd);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND:
        return 1;
    case kPageFetched:
        OnPageFetched(hwnd, *d, wParam);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *d);
        return 0;
    case WM_SIZE:
        if (!d->atEnd)
            SetScroll(hwnd, *d, d->scrollY);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_VSCROLL:
        OnBarScroll(hwnd, *d, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        SetScroll(hwnd, *d, d->scrollY - static_cast<short>(HIWORD(wParam)) / kWheelDelta * kWheelStep);
        return 0;
    case WM_LBUTTONDOWN: {
        const LaidOutText* piece = PieceAt(hwnd, *d, lParam);
        d->pressedHref = piece ? piece->href : std::string();
        return 0;
    }
    case WM_LBUTTONUP: {
        // A link opens when the press and the release are both on it.
        const LaidOutText* piece = PieceAt(hwnd, *d, lParam);
        std::string href = std::move(d->pressedHref);
        d->pressedHref.clear();
        if (piece && !href.empty() && piece->href == href)
            OpenInDesktopBrowser(href);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// "file:" addresses name a local path; the rest of the address is the path itself.
std::string LocalPath(std::string_view url)
{
    if (url.size() >= 5 && (url.substr(0, 5) == "file:" || url.substr(0, 5) == "FILE:")) {
        url.remove_prefix(5);
        while (url.size() >= 2 && url[0] == '/' && url[1] == '/')
            url.remove_prefix(1);
    }
    return platform::MapPath(std::string(url).c_str());
}

}  // namespace

void RegisterHtmlViewClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ViewProc;
        wc.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kHtmlViewClass;
        RegisterClassA(&wc);
        velor::controls::RegisterControlClasses();  // the scroll bar
    });
}

HtmlDocument* ViewDocument(HWND view)
{
    ViewData* d = Data(view);
    return d ? &d->document : nullptr;
}

NavigateResult NavigateView(HWND view, std::string_view url)
{
    ViewData* d = Data(view);
    if (!d || url.empty())
        return NavigateResult::Refused;
    if (IsWebAddress(url)) {
        d->fetch.reset();
        d->fetchUrl = std::string(url);
        ShowPage(*d, "", TextCode::Utf8);
        d->fetch = std::make_unique<PageFetch>(d->fetchUrl, d->proxy, FetchLimits{}, view, kPageFetched,
                                               ++d->fetchToken);
        return NavigateResult::Fetching;
    }
    std::ifstream file(LocalPath(url), std::ios::binary);
    if (!file)
        return NavigateResult::Refused;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || size > kMaxPageBytes)
        return NavigateResult::Refused;
    file.seekg(0);
    std::string html(static_cast<size_t>(size), '\0');
    if (!file.read(html.data(), size))
        return NavigateResult::Refused;
    d->fetch.reset();  // a file navigated to after an address replaces the address's page
    d->document.Write(html);
    d->document.SetTextCode(IsUtf8Charset(d->document.DeclaredCharset()) ? TextCode::Utf8 : TextCode::Program);
    d->scrollY = 0;
    d->atEnd = false;
    return NavigateResult::Opened;
}

void SetViewProxy(HWND view, WebProxy proxy)
{
    if (ViewData* d = Data(view))
        d->proxy = std::move(proxy);
}

bool ViewIsFetching(HWND view)
{
    ViewData* d = Data(view);
    return d && d->fetch;
}

std::string FetchFailurePage(std::string_view url, std::string_view reason)
{
    // Persian in reading order, as any UTF-8 page; the address stays a link to the desktop's
    // browser, where the person may try again.
    const std::string address = EscapeHtml(url);
    return "<html dir=\"rtl\"><head><meta charset=\"utf-8\"></head><body bgcolor=\"#FFFFFF\">"
           "<p><font size=\"4\" color=\"#A03020\">این صفحه دریافت نشد.</font></p>"
           "<p>برای دیدن آن در مرورگر روی نشانی زیر بزنید:</p>"
           "<p><a href=\"" + address + "\">" + address + "</a></p>"
           "<p><font size=\"2\" color=\"#606060\">" + EscapeHtml(reason) + "</font></p>"
           "</body></html>";
}

void ScrollViewBy(HWND view, int dx, int dy)
{
    (void)dx;  // pages are never wider than the view
    if (ViewData* d = Data(view))
        SetScroll(view, *d, d->scrollY + dy);
}

void ScrollViewTo(HWND view, int x, int y)
{
    (void)x;
    if (ViewData* d = Data(view))
        SetScroll(view, *d, y);
}

void ScrollViewToEnd(HWND view)
{
    if (ViewData* d = Data(view)) {
        d->atEnd = true;
        InvalidateRect(view, nullptr, FALSE);
    }
}

int ViewScrollY(HWND view)
{
    ViewData* d = Data(view);
    if (!d)
        return 0;
    Layout(view, *d);
    return d->scrollY;
}

int ViewPageHeight(HWND view)
{
    ViewData* d = Data(view);
    return d ? Layout(view, *d).height : 0;
}

const PageLayout* ViewLayout(HWND view)
{
    ViewData* d = Data(view);
    return d ? &Layout(view, *d) : nullptr;
}

}  // namespace velor::web
