// Message numbers registered by name, for messages that pass between parts that share no header
// (the desktop's "TaskbarCreated").
#include "platform/win/winbase.h"

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr UINT kFirstRegistered = 0xC000, kLastRegistered = 0xFFFF;

std::string Folded(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

UINT RegisterWindowMessageA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static std::mutex lock;
    static auto* numbers = new std::map<std::string, UINT>;
    std::lock_guard<std::mutex> guard(lock);
    const std::string key = Folded(name);
    if (auto it = numbers->find(key); it != numbers->end())
        return it->second;
    const UINT next = kFirstRegistered + UINT(numbers->size());
    if (next > kLastRegistered)
        return 0;
    (*numbers)[key] = next;
    return next;
}
