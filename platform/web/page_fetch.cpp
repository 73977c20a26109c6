// The worker drives one easy handle through a multi handle, so that the window going away can
// wake it (curl_multi_wakeup) instead of waiting for a timeout to pass.
#include "platform/web/page_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace velor::web {

namespace {

// Runs curl_global_init once for the process, before any PageFetch makes its handles, however many
// fetches start.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state the two callbacks share during one transfer; it lives on the worker's stack for the
// length of Run, and `stop` points at the fetch's m_stop.
struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooBig = false;
    const std::atomic<bool>* stop = nullptr;
};

// A chunk is appended only while the total stays within maxBytes. With maxBytes 1048576, a body of
// 1048000 and a chunk of 1000 make 1049000, so nothing is appended, tooBig is set, and returning 0
// instead of n makes libcurl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + n > t->maxBytes) {
        t->tooBig = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
}

// A nonzero return aborts the transfer. This is how the destructor's m_stop reaches a transfer
// that is inside curl_multi_perform.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
}

// SOCKS5 maps to the hostname form, so the proxy resolves the host's name. Http falls through to
// CURLPROXY_HTTP; ApplyProxy returns before it would pass None here.
long CurlProxyType(WebProxy::Kind kind)
{
    switch (kind) {
    case WebProxy::Kind::Socks4:
        return CURLPROXY_SOCKS4;
    case WebProxy::Kind::Socks4a:
        return CURLPROXY_SOCKS4A;
    case WebProxy::Kind::Socks5:
        return CURLPROXY_SOCKS5_HOSTNAME;
    case WebProxy::Kind::Http:
    case WebProxy::Kind::None:
        break;
    }
    return CURLPROXY_HTTP;
}

void ApplyProxy(CURL* easy, const WebProxy& proxy)
{
    // Any incomplete proxy setting counts as no proxy. An empty CURLOPT_PROXY turns proxies off,
    // including those from environment variables.
    if (proxy.kind == WebProxy::Kind::None || proxy.host.empty() || proxy.port <= 0 || proxy.port > 65535) {
        // The program's settings say "no proxy": the environment's proxy variables do not
        // count either.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.host.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE, CurlProxyType(proxy.kind));
    // An empty no-proxy list sends every host through the proxy, even when a no_proxy variable is
    // set.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // The HTTP proxy is reached through a CONNECT tunnel and gets no credentials. SOCKS4 and
    // SOCKS4a get none either; only SOCKS5 with a user name does.
    if (proxy.kind == WebProxy::Kind::Http) {
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        return;
    }
    if (proxy.kind == WebProxy::Kind::Socks5 && !proxy.user.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
}

}  // namespace

PageFetch::PageFetch(std::string url, WebProxy proxy, FetchLimits limits, HWND notify, UINT message, WPARAM token)
    : m_url(std::move(url)), m_proxy(std::move(proxy)), m_limits(limits), m_notify(notify), m_message(message),
      m_token(token)
{
    GlobalInit();
    m_multi = curl_multi_init();
    // The thread starts last, once every member that Run reads is set. If curl_multi_init failed,
    // Run reports the failure.
    m_thread = std::thread([this] { Run(); });
}

PageFetch::~PageFetch()
{
    // The order matters: m_stop is set, then the poll is woken, then the thread is joined, and
    // only then is the multi handle cleaned up, because the worker uses it until Run returns.
    m_stop = true;
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    if (m_thread.joinable())
        m_thread.join();
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

FetchedPage PageFetch::Result() const
{
    // A copy taken under the lock; before Done() it is a default FetchedPage with ok false.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_result;
}

void PageFetch::Run()
{
    FetchedPage result;
    Transfer transfer;
    transfer.maxBytes = m_limits.maxBytes;
    transfer.stop = &m_stop;
    CURLM* multi = static_cast<CURLM*>(m_multi);
    CURL* easy = multi ? curl_easy_init() : nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    if (!easy) {
        result.error = "the page could not be asked for";
    } else {
        curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // nothing more is fetched
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.totalTimeout.count()));
        // An empty string accepts every encoding libcurl supports. The body arrives decoded, so
        // maxBytes bounds the decoded size.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        // The progress callback, and with it the m_stop check, is called only when progress is
        // enabled.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Velor");
        ApplyProxy(easy, m_proxy);
        curl_multi_add_handle(multi, easy);

        CURLcode code = CURLE_OK;
        bool finished = false;
        // Each pass runs the transfer, reads its completion message, and then waits up to one
        // second. curl_multi_wakeup from the destructor ends that wait early, so m_stop is seen at
        // once.
        while (!finished && !m_stop) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
                if (msg->msg == CURLMSG_DONE) {
                    code = msg->data.result;
                    finished = true;
                }
            // code stays CURLE_OK here, so the HTTP status decides the result.
            if (!finished && running == 0)
                finished = true;  // done without a message: taken as the result below
            if (!finished)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        // The checks run in order. A stop comes first, so an aborted transfer reads "stopped".
        // tooBig comes before code, since the write abort also sets a curl error. A loop left
        // through the break reaches "!finished".
        if (m_stop) {
            result.error = "stopped";
        } else if (!finished) {
            result.error = "the transfer failed";
        } else if (transfer.tooBig) {
            result.error = "the page is larger than " + std::to_string(m_limits.maxBytes) + " bytes";
        } else if (code != CURLE_OK) {
            result.error = errorText[0] ? errorText : curl_easy_strerror(code);
        } else if (status < 200 || status > 299) {
            result.error = "the server answered " + std::to_string(status);
        } else {
            result.ok = true;
            result.body = std::move(transfer.body);
            result.contentType = type ? type : "";
        }
        // The easy handle must leave the multi handle before it is freed.
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
    }
    {
        // The result is stored before m_done is set, so Done() being true means Result() holds it.
        // A fetch being destroyed posts nothing; the view also drops posts whose token is stale.
        std::lock_guard<std::mutex> hold(m_lock);
        m_result = std::move(result);
    }
    m_done = true;
    if (!m_stop)
        PostMessageA(m_notify, m_message, m_token, 0);
}

}  // namespace velor::web
