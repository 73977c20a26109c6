// The installed keyboard layouts and each thread's active one.
#include "platform/input/inputlang.h"

#include "platform/win/winbase.h"

#include <algorithm>
#include <mutex>

namespace {
// Guards the installed list. The active layout is thread_local, so reading it takes no lock.
std::mutex g_layoutMutex;
// As a function-local static, the list is built on first use, so code running during static
// initialization still finds the default.
std::vector<HKL>& Layouts()
{
    // US English: language 0x0409 with the same device id.
    static std::vector<HKL> layouts{reinterpret_cast<HKL>(static_cast<ULONG_PTR>(0x04090409))};
    return layouts;
}
// Null until the thread picks a layout; until then GetKeyboardLayout reports the first installed
// layout.
thread_local HKL t_activeLayout = nullptr;
}  // namespace

void velor::input::SetInstalledKeyboardLayouts(const std::vector<HKL>& layouts)
{
    std::lock_guard lock(g_layoutMutex);
    Layouts() = layouts;
    // Only the calling thread's choice is cleared. Other threads keep theirs, even if it is no
    // longer installed.
    t_activeLayout = nullptr;
}

int GetKeyboardLayoutList(int count, HKL* list)
{
    std::lock_guard lock(g_layoutMutex);
    const auto& layouts = Layouts();
    if (count <= 0 || list == nullptr)
        return static_cast<int>(layouts.size());
    // For example, with 3 installed, count 0 returns 3, and count 2 copies the first 2 and returns
    // 2.
    const int n = std::min(count, static_cast<int>(layouts.size()));
    std::copy_n(layouts.begin(), n, list);
    return n;
}

HKL GetKeyboardLayout(DWORD)
{
    if (t_activeLayout)
        return t_activeLayout;
    std::lock_guard lock(g_layoutMutex);
    return Layouts().empty() ? nullptr : Layouts().front();
}

HKL ActivateKeyboardLayout(HKL layout, UINT)
{
    // Taken before locking: GetKeyboardLayout may lock the same non-recursive std::mutex, so
    // calling it under the lock would deadlock.
    HKL previous = GetKeyboardLayout(0);
    std::lock_guard lock(g_layoutMutex);
    auto& layouts = Layouts();
    if (layouts.empty())
        return nullptr;
    auto it = std::find(layouts.begin(), layouts.end(), previous);
    // A previous layout that is not in the list counts as index 0.
    size_t index = it == layouts.end() ? 0 : static_cast<size_t>(it - layouts.begin());
    // HKL_PREV is handle 0, so a null layout steps back instead of being rejected.
    if (layout == HKL_NEXT) {
        t_activeLayout = layouts[(index + 1) % layouts.size()];
    } else if (layout == HKL_PREV) {
        // Adding the size first keeps the unsigned index from wrapping: index 0 of 3 gives (0 + 3
        // - 1) % 3 = 2, and HKL_NEXT from 2 gives 0.
        t_activeLayout = layouts[(index + layouts.size() - 1) % layouts.size()];
    } else {
        if (std::find(layouts.begin(), layouts.end(), layout) == layouts.end()) {
            // An unknown layout leaves the active one unchanged.
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        t_activeLayout = layout;
    }
    return previous;
}
