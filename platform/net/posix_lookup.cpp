// Host lookups: synchronous resolution and the asynchronous lookup service (one worker thread
// that resolves in order and posts each result to the asking window).
#include "platform/net/net_impl.h"

#include "platform/win/winbase.h"
#include "platform/win/winuser.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace velor::net::impl {
namespace {

// The WinSock lookup error numbers that Resolve stores in Resolved::error when it finds no
// address.
enum : int { kHostNotFound = 11001, kTryAgain = 11002, kNoRecovery = 11003, kNoData = 11004 };

// Guards g_resolver, since SetResolver may replace it while the worker thread's Resolve is using
// it.
std::mutex g_resolverMutex;
// When set, this answers for every name that is not a dotted IPv4 literal, and the system lookup
// is skipped; Resolve holds the mutex for the whole call.
std::function<std::optional<uint32_t>(const std::string&)> g_resolver;

// Shared by the service's queue, its handle table and the worker; m guards cancelled and keeps
// fill and Cancel from overlapping.
struct Task {
    std::mutex m;
    bool cancelled = false;
    HWND hwnd;
    UINT msg;
    std::string name;
    std::function<LPARAM(const Resolved&)> fill;
    HANDLE handle;
};

class LookupService {
public:
    ~LookupService()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    // The worker thread starts only with the first lookup.
    HANDLE Start(std::shared_ptr<Task> task)
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
        // Handles count up by 4 from 0x1000, so the first lookup gets 0x1004 and the next 0x1008.
        task->handle = (HANDLE)(uintptr_t)(next_ += 4);
        tasks_[task->handle] = task;
        queue_.push_back(task);
        cv_.notify_one();
        return task->handle;
    }

    // Returns false for a handle that is not in the table: unknown, already cancelled, or finished
    // and erased by the worker. m_ is released before task->m is taken.
    bool Cancel(HANDLE handle)
    {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(m_);
            auto it = tasks_.find(handle);
            if (it == tasks_.end())
                return false;
            task = it->second;
            tasks_.erase(it);
        }
        // Waits for a fill in progress; after this the caller's buffer is never touched.
        std::lock_guard<std::mutex> lock(task->m);
        task->cancelled = true;
        return true;
    }

private:
    void Run()
    {
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::unique_lock<std::mutex> lock(m_);
                // Stop wins over queued work, so lookups still queued at shutdown are dropped
                // without a post.
                cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                task = queue_.front();
                queue_.pop_front();
            }
            {
                // A task cancelled while it was queued is skipped before any time goes into
                // resolving it.
                std::lock_guard<std::mutex> lock(task->m);
                if (task->cancelled)
                    continue;
            }
            // Resolution runs with no lock held, so a slow lookup does not block Start or Cancel.
            Resolved r = Resolve(task->name);
            {
                std::lock_guard<std::mutex> lock(task->m);
                // This is checked again because Cancel may have run during resolution.
                if (task->cancelled)
                    continue;
                LPARAM lp = task->fill(r);
                task->cancelled = true;
                PostMessageA(task->hwnd, task->msg, (WPARAM)task->handle, lp);
            }
            std::lock_guard<std::mutex> lock(m_);
            // A task is erased only after its post. A cancelled task is skipped by the continue
            // above, because Cancel has already erased it.
            tasks_.erase(task->handle);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Task>> queue_;
    std::unordered_map<HANDLE, std::shared_ptr<Task>> tasks_;
    std::thread worker_;
    uintptr_t next_ = 0x1000;
    bool stop_ = false;
};

LookupService& Service()
{
    // Built on first use; its destructor at exit stops the worker and joins it.
    static LookupService service;
    return service;
}

}  // namespace

Resolved Resolve(const std::string& name)
{
    Resolved r;
    in_addr a{};
    if (::inet_pton(AF_INET, name.c_str(), &a) == 1) {
        r.addr = a.s_addr;
        return r;
    }
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        if (g_resolver) {
            r.addr = g_resolver(name);
            r.error = r.addr ? 0 : kHostNotFound;
            return r;
        }
    }
    // With no resolver set, an empty name is host-not-found without calling getaddrinfo.
    if (name.empty()) {
        r.error = kHostNotFound;
        return r;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int e = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (e == 0 && res) {
        // Only IPv4 stream results were asked for; the first one's address is used.
        r.addr = ((sockaddr_in*)res->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(res);
        return r;
    }
    if (res)
        ::freeaddrinfo(res);
    switch (e) {
    case EAI_NONAME: r.error = kHostNotFound; break;
    case EAI_AGAIN: r.error = kTryAgain; break;
#ifdef EAI_NODATA
    case EAI_NODATA: r.error = kNoData; break;
#endif
    case EAI_ADDRFAMILY: r.error = kNoData; break;
    default: r.error = kNoRecovery; break;
    }
    return r;
}

void SetResolver(std::function<std::optional<uint32_t>(const std::string&)> resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

HANDLE StartLookup(HWND hwnd, UINT msg, const std::string& name,
                   std::function<LPARAM(const Resolved&)> fill)
{
    auto task = std::make_shared<Task>();
    task->hwnd = hwnd;
    task->msg = msg;
    task->name = name;
    task->fill = std::move(fill);
    return Service().Start(task);
}

int CancelLookup(HANDLE task)
{
    if (!Service().Cancel(task)) {
        // 10022 is the same number as kWsaEInval.
        SetLastError(10022);
        return -1;
    }
    return 0;
}

}  // namespace velor::net::impl
