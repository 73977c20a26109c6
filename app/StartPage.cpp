/*
 * Builds the daily start page address from a base address, read afresh from a file on each call,
 * followed by the folder of the chosen server. It also converts the program's proxy settings into
 * the web layer's proxy description. Because the file is reopened on every call, an edit to it
 * takes effect without a restart.
 */
#include "app/StartPage.h"

#include "app/LoginDlg.h"
#include "network/AsyncProxySocketLayerWire.h"
#include "network/ServerConnection.h"

#include <cstring>
#include <string_view>

namespace {

// One folder per server of the login list, in its order.
constexpr const char* kStartPageFolders[SERVER_COUNT] = {
    "news0/", "news1/", "news2/", "news3/", "news4/", "news5/", "news6/",
};

// A base address is a line, not a document: more than this is not one.
constexpr UINT kMaxBaseBytes = 1024;

}  // namespace

std::string StartPageBase()
{
    std::string base = DEFAULT_START_PAGE_BASE;
    CFile file;
    if (file.Open(START_PAGE_BASE_FILE, CFile::modeRead | CFile::shareExclusive)) {
        // The buffer is one byte larger than the read limit and zero-filled, and strnlen stops at
        // the first 0 within the bytes read.
        char buffer[kMaxBaseBytes + 1] = {};
        UINT read = 0;
        try {
            read = file.Read(buffer, kMaxBaseBytes);
        } catch (CException* e) {
            e->Delete();
            read = 0;
        }
        file.Close();
        std::string_view text(buffer, strnlen(buffer, read));
        const char* const blanks = " \t\r\n";
        const size_t first = text.find_first_not_of(blanks);
        if (first != std::string_view::npos)
            base = std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
    }
    // The base is never empty here, because both the default and any trimmed text hold at least
    // one character.
    if (base.back() != '/')
        base += '/';
    return base;
}

std::string StartPageAddress(int serverIndex)
{
    return StartPageBase() + kStartPageFolders[ValidServerIndex(serverIndex)];
}

velor::web::WebProxy StartPageProxy()
{
    using Kind = velor::web::WebProxy::Kind;
    int type = PROXYTYPE_NOPROXY;
    CString host, user, password;
    int port = 0;
    GetProxyAll(type, host, port, user, password);
    velor::web::WebProxy proxy;
    // Unknown types, including no proxy, return the default proxy with no host, port or
    // credentials filled in.
    switch (type) {
    case PROXYTYPE_SOCKS4:
        proxy.kind = Kind::Socks4;
        break;
    case PROXYTYPE_SOCKS4A:
        proxy.kind = Kind::Socks4a;
        break;
    case PROXYTYPE_SOCKS5:
        proxy.kind = Kind::Socks5;
        break;
    case PROXYTYPE_HTTP11:
        proxy.kind = Kind::Http;
        break;
    default:
        return proxy;
    }
    proxy.host = host.GetString();
    proxy.port = port;
    proxy.user = user.GetString();
    proxy.password = password.GetString();
    return proxy;
}
