// The daily start page's address and proxy: a deployment setting for the base address, one web
// folder per server of the login list, and the proxy the program's settings hold.
#pragma once

#include "platform/web/page_fetch.h"

#include <string>

// The file in the current folder that holds the base address (read anew at each call, without
// the blanks and line ends around it), and the base when there is none: the development
// server's start pages on this machine.
inline constexpr const char* START_PAGE_BASE_FILE = "QuillantroStartPage";
inline constexpr const char* DEFAULT_START_PAGE_BASE = "http://127.0.0.1:4080/";

// The base address, always ending in '/'.
std::string StartPageBase();

// The base followed by the web folder of the server index (outside 0-6 counts as 0).
std::string StartPageAddress(int serverIndex);

// The program's proxy settings (GetProxyAll) as the page view takes them; a type outside the
// known ones is no proxy.
velor::web::WebProxy StartPageProxy();
