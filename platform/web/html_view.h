// The view window of an HtmlDocument: the browser-control replacement. It draws the page with
// the layer's text, scrolls it, opens a local HTML file, and hands an http or https link that a
// person clicks to the desktop's browser. No script runs and nothing remote is loaded.
#pragma once

#include "platform/web/html_document.h"
#include "platform/web/html_layout.h"
#include "platform/web/page_fetch.h"
#include "platform/win/winuser.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velor::web {

inline constexpr const char* kHtmlViewClass = "VelorHtmlView";

// Registers the view's window class (once per process).
void RegisterHtmlViewClass();

// The document of a view window; null for any other window.
HtmlDocument* ViewDocument(HWND view);

enum class NavigateResult { Opened, Fetching, Refused };
// A local file (a path, or a file: address) is read into the document. An http or https
// address is fetched by the view itself, on a worker thread, through the view's proxy: the view
// is empty meanwhile, then shows the page, or a short page of its own that says the page could
// not be fetched and holds the address as a link. Anything else, or a file that cannot be read,
// is refused and leaves the document as it was. A page that declares UTF-8 (a web page always
// counts as UTF-8) is read as Unicode text in reading order; any other holds the program's text.
NavigateResult NavigateView(HWND view, std::string_view url);
// The proxy of the view's next fetches (none at first).
void SetViewProxy(HWND view, WebProxy proxy);
// True while a fetch of the view runs (its result not yet shown).
bool ViewIsFetching(HWND view);
// The page the view shows when `url` could not be fetched, for `reason`.
std::string FetchFailurePage(std::string_view url, std::string_view reason);

// Scrolling, in page pixels from the top; positions are kept between 0 and the last one that
// still fills the window. A scroll to the end holds until the next other scroll: however the
// page grows meanwhile, it is shown from its end.
void ScrollViewBy(HWND view, int dx, int dy);
void ScrollViewTo(HWND view, int x, int y);
void ScrollViewToEnd(HWND view);
int ViewScrollY(HWND view);
int ViewPageHeight(HWND view);
// The page as the view last laid it out (laid out again first when the document changed).
const PageLayout* ViewLayout(HWND view);

// Opens the address in the desktop's browser: xdg-open with the address as its one argument,
// never through a shell. Only http and https addresses without blanks or control characters go;
// false for anything else.
bool OpenInDesktopBrowser(std::string_view url);
// Tests take the argument vector instead of launching a program.
using BrowserLaunchHook = std::function<void(const std::vector<std::string>& argv)>;
void SetBrowserLaunchHook(BrowserLaunchHook hook);
bool IsWebAddress(std::string_view url);

}  // namespace velor::web
