// The view window of an HtmlDocument: the browser-control replacement. It draws the page with
// the layer's text, scrolls it, opens a local HTML file, and hands an http or https link that a
// person clicks to the desktop's browser. No script runs and nothing remote is loaded.
#pragma once

#include "platform/web/html_document.h"
#include "platform/web/html_layout.h"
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

enum class NavigateResult { Opened, HandedToBrowser, Refused };
// A local file (a path, or a file: address) is read into the document; an http or https
// address goes to the desktop's browser; anything else, or a file that cannot be read, is
// refused and leaves the document as it was.
NavigateResult NavigateView(HWND view, std::string_view url);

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
