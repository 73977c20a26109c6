// Which threads are blocked in a wait, kept so that a test can wait for another thread to block
// (testing.h) instead of sleeping and hoping it has.
#include "platform/win/detail/core.h"
#include "platform/win/testing.h"
#include "platform/win/winbase.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>

using namespace velor::platform::detail;

namespace {

struct WaitRecord {
    std::atomic<uint64_t> begun{0};
    std::atomic<bool> blocked{false};
};
using WaitRecordPtr = std::shared_ptr<WaitRecord>;

// Records by thread id. Never destroyed: threads may end after static destructors ran.
std::mutex& RecordsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::unordered_map<DWORD, WaitRecordPtr>& Records()
{
    static auto* records = new std::unordered_map<DWORD, WaitRecordPtr>;
    return *records;
}

// The calling thread's record, made on its first wait and forgotten when the thread ends.
struct ThreadRecord {
    DWORD id = 0;
    WaitRecordPtr record;
    ~ThreadRecord()
    {
        if (!record)
            return;
        std::lock_guard<std::mutex> guard(RecordsLock());
        Records().erase(id);
    }
};
thread_local ThreadRecord t_record;

WaitRecord& OwnRecord()
{
    if (!t_record.record) {
        t_record.id = GetCurrentThreadId();
        t_record.record = std::make_shared<WaitRecord>();
        std::lock_guard<std::mutex> guard(RecordsLock());
        Records()[t_record.id] = t_record.record;
    }
    return *t_record.record;
}

WaitRecordPtr FindRecord(DWORD threadId)
{
    std::lock_guard<std::mutex> guard(RecordsLock());
    auto found = Records().find(threadId);
    return found == Records().end() ? nullptr : found->second;
}

}  // namespace

namespace velor::platform::detail {

BlockedWait::BlockedWait()
{
    WaitRecord& record = OwnRecord();
    record.begun.fetch_add(1);
    record.blocked.store(true);
}

BlockedWait::~BlockedWait()
{
    t_record.record->blocked.store(false);
}

}  // namespace velor::platform::detail

uint64_t velor::platform::BlockingWaitsBegun(DWORD threadId)
{
    WaitRecordPtr record = FindRecord(threadId);
    return record ? record->begun.load() : 0;
}

bool velor::platform::WaitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool velor::platform::WaitUntilBlocked(DWORD threadId, uint64_t since)
{
    return WaitUntil([threadId, since] {
        WaitRecordPtr record = FindRecord(threadId);
        return record && record->blocked.load() && record->begun.load() > since;
    });
}
