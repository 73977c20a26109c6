// Windows: classes and superclassing, creation and destruction order, text, window longs,
// relations, handles never reused, and a window deleted from its own handler.
#include "platform/win/windows.h"
#include "platform/win/backend.h"
#include "platform/win/clock.h"
#include "platform/win/testing.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using velor::testing::CreateTestWindow;
using velor::testing::MessageLog;

namespace {

class WindowTest : public velor::testing::WinThreadTest {};

// --- superclassing --------------------------------------------------------------------------

std::vector<std::string> g_calls;
// The base class procedure as read back by GetClassInfoA; SuperProc forwards every message through
// it.
WNDPROC g_baseProc = nullptr;

LRESULT CALLBACK BaseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Handles only WM_USER + 1 itself, answering 10; every other message goes to the default
    // procedure.
    if (msg == WM_USER + 1) {
        g_calls.push_back("base");
        return 10;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK SuperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 1) {
        g_calls.push_back("super");
        // Forwarding through CallWindowProcA and adding 1 makes the answer 11, which shows both
        // procedures ran.
        return CallWindowProcA(g_baseProc, hwnd, msg, wParam, lParam) + 1;
    }
    return CallWindowProcA(g_baseProc, hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, SuperclassCallsTheBaseProcedureThroughCallWindowProc)
{
    WNDCLASSA base{};
    base.lpfnWndProc = BaseProc;
    // 8 extra window bytes, which the superclass inherits through GetClassInfoA.
    base.cbWndExtra = 8;
    base.lpszClassName = "TestBaseClass";
    ASSERT_NE(RegisterClassA(&base), 0);
    EXPECT_EQ(RegisterClassA(&base), 0) << "a name is registered once";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSA super{};
    // Fills super from the base class; the superclass then changes only its procedure and name.
    ASSERT_TRUE(GetClassInfoA(nullptr, "testbaseclass", &super)) << "names fold ASCII case";
    EXPECT_EQ(super.lpfnWndProc, &BaseProc);
    EXPECT_EQ(super.cbWndExtra, 8);
    g_baseProc = super.lpfnWndProc;
    super.lpfnWndProc = SuperProc;
    super.lpszClassName = "TestSuperClass";
    ASSERT_NE(RegisterClassA(&super), 0);

    HWND hwnd = CreateWindowExA(0, "TestSuperClass", "x", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    g_calls.clear();
    // 10 from BaseProc plus 1 from SuperProc.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 11);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"super", "base"}));
    char name[64];
    // Returns the copied length without the terminator: "TestSuperClass" has 14 characters.
    EXPECT_EQ(GetClassNameA(hwnd, name, sizeof name), 14);
    EXPECT_STREQ(name, "TestSuperClass");
    // A class can be unregistered only when no window of it is left; after DestroyWindow the call
    // succeeds.
    EXPECT_FALSE(UnregisterClassA("TestSuperClass", nullptr)) << "a window still uses it";
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassA("TestSuperClass", nullptr));
    EXPECT_TRUE(UnregisterClassA("TestBaseClass", nullptr));
}

// --- creation ---------------------------------------------------------------------------------

TEST_F(WindowTest, CreationSendsNcCreateThenCreateWithTheCreateStruct)
{
    std::vector<UINT> seen;
    int param = 42;
    std::string nameSeen;
    LPVOID paramSeen = nullptr;
    // Records every message in order; on WM_CREATE it copies the name and creation parameter out
    // of the CREATESTRUCTA that lParam points to during the call.
    auto handler = [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(msg);
        if (msg == WM_CREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
            nameSeen = cs->lpszName;
            paramSeen = cs->lpCreateParams;
            char text[32];
            GetWindowTextA(hwnd, text, sizeof text);
            EXPECT_STREQ(text, "Title") << "the default WM_NCCREATE sets the text";
        }
        return DefWindowProcA(hwnd, msg, w, l);
    };
    HWND hwnd = CreateTestWindow(handler, nullptr, WS_VISIBLE, 0, "Title");
    ASSERT_NE(hwnd, nullptr);
    // Checked before indexing, since seen[0] and seen[1] would otherwise be out of range.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(seen[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(nameSeen, "Title");
    EXPECT_NE(paramSeen, nullptr);  // the support passes its own parameter
    // WS_VISIBLE in the creation style leaves the window visible when creation returns.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    (void)param;
}

TEST_F(WindowTest, CreateFailsWhenWmCreateAnswersMinusOne)
{
    std::vector<UINT> seen;
    HWND created = nullptr;
    auto handler = [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(msg);
        // Kept from any message, since creation returns null and gives no other way to reach the
        // handle.
        created = hwnd;
        if (msg == WM_CREATE)
            return -1;
        return DefWindowProcA(hwnd, msg, w, l);
    };
    EXPECT_EQ(CreateTestWindow(handler), nullptr);
    EXPECT_FALSE(IsWindow(created));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowTest, CreateFailsForAnUnknownClassOrAChildWithoutParent)
{
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    CreateTestWindow(nullptr);  // registers the support class
    // With the class known, the only reason left for failure is WS_CHILD with a null parent.
    EXPECT_EQ(CreateWindowExA(0, "VelorTestWindow", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
}

// --- destruction ------------------------------------------------------------------------------

TEST_F(WindowTest, DestructionOrderOwnedThenDestroyDownThenNcDestroyUp)
{
    std::vector<std::string> events;
    // Builds a handler per window that appends name:destroy and name:ncdestroy; name is copied,
    // events shared, so every handler writes one list.
    auto recorder = [&](const std::string& name) {
        return [&events, name](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_DESTROY)
                events.push_back(name + ":destroy");
            if (msg == WM_NCDESTROY)
                events.push_back(name + ":ncdestroy");
            return DefWindowProcA(hwnd, msg, w, l);
        };
    };
    HWND top = CreateTestWindow(recorder("top"));
    HWND child = CreateTestWindow(recorder("child"), top);
    HWND grandchild = CreateTestWindow(recorder("grandchild"), child);
    // WS_POPUP with a parent window makes that window its owner; owned windows are destroyed
    // before their owner.
    HWND owned = CreateTestWindow(recorder("owned"), top, WS_POPUP);
    ASSERT_TRUE(top && child && grandchild && owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetParent(owned), top) << "a popup's parent is its owner";
    EXPECT_EQ(GetParent(grandchild), child);

    // Children still exist while their parent handles WM_DESTROY.
    bool childAliveDuringTopDestroy = false;
    // A separate tree, so its check adds nothing to the recorded order below.
    HWND watched = CreateTestWindow(
        [&](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_DESTROY)
                childAliveDuringTopDestroy = IsWindow(GetWindow(hwnd, GW_CHILD)) != FALSE;
            return DefWindowProcA(hwnd, msg, w, l);
        });
    CreateTestWindow(nullptr, watched);

    ASSERT_TRUE(DestroyWindow(top));
    // Owned windows go completely first; then WM_DESTROY runs from top down to grandchild and
    // WM_NCDESTROY back up from grandchild to top.
    EXPECT_EQ(events, (std::vector<std::string>{"owned:destroy", "owned:ncdestroy", "top:destroy",
                                                "child:destroy", "grandchild:destroy",
                                                "grandchild:ncdestroy", "child:ncdestroy",
                                                "top:ncdestroy"}));
    for (HWND h : {top, child, grandchild, owned})
        EXPECT_FALSE(IsWindow(h));
    // A destroyed handle is refused with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    DestroyWindow(watched);
    EXPECT_TRUE(childAliveDuringTopDestroy);
}

// The program deletes a window's C++ object from inside the window's own handler; the layer
// must not touch the window's record after it is gone.
struct SelfDeletingWindow {
    HWND hwnd = nullptr;
    // Points at a counter outside the object, so it can be read after the object is deleted.
    int* destroyedCount;
    std::string state = "alive";
};

TEST_F(WindowTest, WindowDestroyedAndDeletedFromItsOwnHandler)
{
    int destroyed = 0;
    auto* object = new SelfDeletingWindow{nullptr, &destroyed};
    // The lambda copies the object pointer; once WM_NCDESTROY deletes the object the handler gets
    // no more messages, so the copy is not used again.
    HWND hwnd = CreateTestWindow([object](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_USER) {
            DestroyWindow(h);
            // The window is invalid as soon as DestroyWindow returns, while the handler of WM_USER
            // is still running.
            EXPECT_FALSE(IsWindow(h));
            // 7 still comes back through DispatchMessageA although the window is gone.
            return 7;
        }
        if (msg == WM_NCDESTROY) {
            ++*object->destroyedCount;
            delete object;
            return 0;
        }
        return DefWindowProcA(h, msg, w, l);
    });
    object->hwnd = hwnd;
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostMessageA(hwnd, WM_USER + 5, 0, 0);  // queued behind; dropped once the window is gone
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(&msg), 7);
    // Exactly one WM_NCDESTROY, so the object was deleted once.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // SendMessageA to the dead handle answers 0; the handler, whose WM_USER branch answers 7, is
    // not called.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
}

TEST_F(WindowTest, DestroyWindowInsideWmDestroyIsHarmless)
{
    int ncdestroys = 0;
    HWND hwnd = CreateTestWindow([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_DESTROY) {
            // A nested DestroyWindow during WM_DESTROY succeeds, and the count below shows
            // WM_NCDESTROY still arrives only once.
            EXPECT_TRUE(DestroyWindow(h));
        }
        if (msg == WM_NCDESTROY)
            ++ncdestroys;
        return DefWindowProcA(h, msg, w, l);
    });
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(ncdestroys, 1);
}

TEST_F(WindowTest, WmCloseByDefaultDestroys)
{
    HWND hwnd = CreateTestWindow(nullptr);
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, HandlesAreNeverReused)
{
    std::set<HWND> seen;
    // Only one window is alive at a time, yet each of the 200 handles must be new.
    for (int i = 0; i < 200; ++i) {
        HWND hwnd = CreateTestWindow(nullptr);
        ASSERT_NE(hwnd, nullptr);
        EXPECT_TRUE(seen.insert(hwnd).second) << "handle " << hwnd << " came back";
        DestroyWindow(hwnd);
    }
    for (HWND h : seen)
        EXPECT_FALSE(IsWindow(h));
}

// A window destroyed by one of its own creation messages: creation fails, and the window's
// procedure hears nothing after WM_NCDESTROY (the framework deletes its object there).
struct SelfDestroy {
    UINT at = 0;          // the creation message whose handler destroys the window
    // Set on WM_NCDESTROY; from then on SelfDestroyProc only records messages into late.
    bool ncDestroyed = false;
    std::vector<UINT> late;  // messages after WM_NCDESTROY
    // Must end at 1: destruction during creation still sends WM_NCDESTROY, and only once.
    int ncDestroys = 0;
};
SelfDestroy g_selfDestroy;

LRESULT CALLBACK SelfDestroyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (g_selfDestroy.ncDestroyed) {
        g_selfDestroy.late.push_back(msg);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        g_selfDestroy.ncDestroyed = true;
        ++g_selfDestroy.ncDestroys;
    }
    // The default procedure runs first, so the message's normal handling completes before the
    // window is destroyed.
    LRESULT result = DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == g_selfDestroy.at)
        DestroyWindow(hwnd);
    return result;
}

TEST_F(WindowTest, AWindowDestroyedByACreationMessageHearsNothingMore)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = SelfDestroyProc;
    wc.lpszClassName = "CoreSelfDestroy";
    ASSERT_TRUE(RegisterClassA(&wc));
    const struct {
        const char* name;
        UINT at;
    } cases[] = {
        {"WM_NCCREATE", WM_NCCREATE}, {"WM_CREATE", WM_CREATE},         {"WM_SIZE", WM_SIZE},
        {"WM_MOVE", WM_MOVE},         {"WM_SHOWWINDOW", WM_SHOWWINDOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so late, ncDestroyed and the count start empty.
        g_selfDestroy = SelfDestroy{};
        g_selfDestroy.at = c.at;
        // WS_VISIBLE so that creation also sends WM_SHOWWINDOW; every listed message must come
        // during creation, since ncDestroys must reach 1 in each case.
        HWND hwnd = CreateWindowExA(0, "CoreSelfDestroy", "", WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
        // Destroyed at any of these creation messages, CreateWindowExA returns null.
        EXPECT_EQ(hwnd, nullptr);
        EXPECT_EQ(g_selfDestroy.ncDestroys, 1);
        EXPECT_EQ(g_selfDestroy.late, std::vector<UINT>{});
    }
    EXPECT_TRUE(UnregisterClassA("CoreSelfDestroy", nullptr)) << "no window of it is left";
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, TenThousandWindowsComeAndGoWithoutReuseOrLeftovers)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "CoreManyWindows";
    ASSERT_TRUE(RegisterClassA(&wc));
    // Records may already be live from earlier tests, so the end compares with this count rather
    // than with zero.
    const size_t recordsBefore = velor::platform::LiveWindowRecords();
    std::unordered_set<HWND> seen;
    auto create = [&](HWND parent) {
        HWND hwnd = CreateWindowExA(0, "CoreManyWindows", "w", parent ? WS_CHILD : 0, 0, 0, 10,
                                    10, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        EXPECT_TRUE(seen.insert(hwnd).second) << "handle " << hwnd << " came back";
        return hwnd;
    };
    // In waves of 1000 top-level windows alive at once, every other one with a child; each
    // with a timer and a message still queued when it goes.
    for (int wave = 0; wave < 10; ++wave) {
        std::vector<HWND> tops;
        for (int i = 0; i < 1000; ++i) {
            HWND top = create(nullptr);
            // Odd i gets a child as well, so a wave makes 1000 top-level and 500 child windows,
            // and ten waves the 15000 handles checked below.
            HWND target = i % 2 ? create(top) : top;
            SetTimer(top, 1, 10, nullptr);
            // The post goes to the child where there is one, so destroying the parent must also
            // drop messages queued for its child.
            PostMessageA(target, WM_USER, 0, 0);
            tops.push_back(top);
        }
        // Half from the newest, half from the oldest.
        for (int i = 0; i < 500; ++i) {
            // i and 999 - i together cover 0 to 999, so every top-level window of the wave is
            // destroyed, its child with it.
            EXPECT_TRUE(DestroyWindow(tops[999 - i]));
            EXPECT_TRUE(DestroyWindow(tops[i]));
        }
    }
    EXPECT_EQ(seen.size(), 15000u);
    // 100 ms would make any surviving 10 ms timer due.
    velor::platform::AdvanceClock(100);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        << "their posts were dropped and their timers ended";
    for (HWND hwnd : seen)
        ASSERT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(velor::platform::LiveWindowRecords(), recordsBefore) << "every record was freed";
    EXPECT_TRUE(UnregisterClassA("CoreManyWindows", nullptr)) << "the class counts none left";
}

// --- text -------------------------------------------------------------------------------------

TEST_F(WindowTest, TextIsByteExact)
{
    HWND hwnd = CreateTestWindow(nullptr);
    // An empty string, high bytes, a 1000-byte run and control characters must all come back
    // unchanged.
    const std::string texts[] = {"", "plain", "\x80\x81\xfe\xff", std::string(1000, '\xe4'),
                                 "tab\tand\r\nbreaks"};
    for (const std::string& text : texts) {
        ASSERT_TRUE(SetWindowTextA(hwnd, text.c_str()));
        EXPECT_EQ(GetWindowTextLengthA(hwnd), static_cast<int>(text.size()));
        // Filled with 'x' and one byte longer than the text, so a missing terminator or a write
        // past the text shows in the comparison.
        std::vector<char> buffer(text.size() + 1, 'x');
        EXPECT_EQ(GetWindowTextA(hwnd, buffer.data(), static_cast<int>(buffer.size())),
                  static_cast<int>(text.size()));
        EXPECT_EQ(std::string(buffer.data()), text);
    }
}

TEST_F(WindowTest, GetWindowTextTruncatesToTheBuffer)
{
    HWND hwnd = CreateTestWindow(nullptr, nullptr, 0, 0, "abcdef");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A 4-byte buffer holds 3 characters and the terminator; the answer is the count copied, 3.
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, 4), 3);
    EXPECT_STREQ(buffer, "abc");
    // A zero size copies nothing and answers 0, leaving "abc" in the buffer.
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, 0), 0);
    // WM_GETTEXT with room for one byte writes only the terminator and answers 0.
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_STREQ(buffer, "");
}

// --- window longs -----------------------------------------------------------------------------

LRESULT CALLBACK ReplacementProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 9)
        return 99;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

TEST_F(WindowTest, WindowLongsAndExtraBytes)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    // DLGWINDOWEXTRA extra bytes hold the DWLP_ slots written and read below.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = "TestDialogLike";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowExA(0, "TestDialogLike", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    struct Case {
        int index;
        LONG_PTR value;
    };
    // Values with high bits set check that the full LONG_PTR width is kept; each first set returns
    // the previous value, 0.
    const Case cases[] = {
        {GWLP_USERDATA, static_cast<LONG_PTR>(0x1122334455667788LL)},
        {DWLP_MSGRESULT, -5},
        {static_cast<int>(DWLP_DLGPROC), static_cast<LONG_PTR>(0x7fffffff12345678LL)},
        {static_cast<int>(DWLP_USER), 77},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetWindowLongPtrA(hwnd, c.index, c.value), 0) << c.index;
        EXPECT_EQ(GetWindowLongPtrA(hwnd, c.index), c.value) << c.index;
    }
    // Index DLGWINDOWEXTRA is the first byte past the extra bytes, so the read answers 0 and sets
    // ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrA(hwnd, DLGWINDOWEXTRA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << "past the extra bytes";

    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_POPUP, WS_POPUP);
    SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | WS_MINIMIZEBOX | WS_SYSMENU);
    // The mask is WS_MINIMIZEBOX | WS_SYSMENU, the two bits just added.
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & 0x000A0000, 0x000A0000);

    // Replacing GWLP_WNDPROC returns the class procedure, DefWindowProcA; later messages reach
    // ReplacementProc.
    WNDPROC old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReplacementProc)));
    EXPECT_EQ(old, &DefWindowProcA);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 9, 0, 0), 99);
    DestroyWindow(hwnd);
    UnregisterClassA("TestDialogLike", nullptr);
}

// --- relations --------------------------------------------------------------------------------

TEST_F(WindowTest, RelationsIdsAndZOrder)
{
    HWND top = CreateTestWindow(nullptr, nullptr, 0, 0, "Main Frame");
    // The fourth argument is the control id that GetDlgItem and GetDlgCtrlID read back.
    HWND a = CreateTestWindow(nullptr, top, 0, 101);
    HWND b = CreateTestWindow(nullptr, top, 0, 102);
    HWND c = CreateTestWindow(nullptr, b, 0, 103);
    EXPECT_EQ(GetDlgItem(top, 101), a);
    EXPECT_EQ(GetDlgItem(top, 102), b);
    EXPECT_EQ(GetDlgItem(top, 103), nullptr) << "only direct children";
    EXPECT_EQ(GetDlgCtrlID(c), 103);
    EXPECT_TRUE(IsChild(top, c));
    EXPECT_FALSE(IsChild(c, top));
    EXPECT_EQ(GetAncestor(c, GA_ROOT), top);
    // GA_ROOT walks up to the top-level window; GA_PARENT stops at the direct parent.
    EXPECT_EQ(GetAncestor(c, GA_PARENT), b);
    // A new child goes last among its siblings, so that they run in creation order (a
    // dialog's controls in template order); a new top-level window goes on top.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(a, GW_HWNDLAST), b);
    HWND later = CreateTestWindow(nullptr, nullptr, 0, 0, "Later");
    EXPECT_EQ(GetTopWindow(nullptr), later);
    EXPECT_EQ(GetWindow(later, GW_HWNDNEXT), top);
    DestroyWindow(later);
    // HWND_TOP moves b ahead of a among top's children without moving or sizing it.
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), b);
    EXPECT_EQ(GetTopWindow(top), b);

    std::vector<HWND> children;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    // Depth first: b, then b's child c, then a.
    EXPECT_EQ(children, (std::vector<HWND>{b, c, a}));

    // Class and title both match without regard to ASCII case; a null class matches any class.
    EXPECT_EQ(FindWindowA("velortestwindow", "main frame"), top);
    EXPECT_EQ(FindWindowA(nullptr, "Main Frame"), top);
    EXPECT_EQ(FindWindowA("VelorTestWindow", "Other"), nullptr);
    int found = 0;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            if (h == reinterpret_cast<HWND>(l))
                return FALSE;  // stops the enumeration
            return TRUE;
        },
        reinterpret_cast<LPARAM>(top));
    // When the callback returns FALSE, EnumWindows itself returns FALSE.
    EXPECT_FALSE(EnumWindows([](HWND, LPARAM) -> BOOL { return FALSE; }, 0));
    (void)found;

    // SetParent returns the old parent, b, which then has no children left.
    EXPECT_EQ(SetParent(c, a), b);
    EXPECT_EQ(GetParent(c), a);
    EXPECT_EQ(GetWindow(b, GW_CHILD), nullptr);
    // c is now a's child, so making a c's child would form a loop; SetParent refuses and returns
    // null.
    EXPECT_EQ(SetParent(a, c), nullptr) << "a window never becomes its descendant's child";
}

TEST_F(WindowTest, GeometryVisibilityAndEnabledState)
{
    HWND top = CreateTestWindow(nullptr);
    MoveWindow(top, 100, 50, 300, 200, TRUE);
    HWND child = CreateTestWindow(nullptr, top);
    MoveWindow(child, 10, 20, 30, 40, TRUE);
    RECT r;
    // Screen coordinates add the parent's origin: 100 + 10 = 110 and 50 + 20 = 70, and the 30 x 40
    // size then gives 140 and 110.
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right, 140);
    EXPECT_EQ(r.bottom, 110);
    // The client rect starts at 0,0 and here matches the window size, 30 x 40.
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 40);
    POINT p{1, 2};
    // (1, 2) in the child is (111, 72) on screen, and (111 - 100, 72 - 50) = (11, 22) in top's
    // client area.
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 72);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 22);

    // ShowWindow answers whether the window was visible before: FALSE the first time.
    EXPECT_FALSE(ShowWindow(child, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    ShowWindow(top, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    // TRUE because top was already shown.
    EXPECT_TRUE(ShowWindow(top, SW_MINIMIZE));
    EXPECT_TRUE(IsIconic(top));
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top));

    // EnableWindow answers whether the window was disabled before: FALSE here, TRUE when enabling
    // it again.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_TRUE(IsWindowEnabled(child));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST_F(WindowTest, FocusActivationAndCaptureMessages)
{
    MessageLog topLog, childLog;
    HWND top = CreateTestWindow(topLog.Recorder());
    HWND child = CreateTestWindow(childLog.Recorder(), top);
    HWND other = CreateTestWindow(nullptr);
    // Cleared after creation so only the focus and capture messages below are checked.
    topLog.messages.clear();
    childLog.messages.clear();

    // Activation first gives the focus to the top-level window, then the child takes it.
    EXPECT_EQ(SetFocus(child), top);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetForegroundWindow(), top);
    EXPECT_NE(std::find(childLog.messages.begin(), childLog.messages.end(), WM_SETFOCUS),
              childLog.messages.end());
    EXPECT_NE(std::find(topLog.messages.begin(), topLog.messages.end(), WM_ACTIVATE),
              topLog.messages.end());

    SetActiveWindow(other);
    EXPECT_EQ(GetFocus(), other) << "the activated window takes the focus";
    EXPECT_NE(std::find(childLog.messages.begin(), childLog.messages.end(), WM_KILLFOCUS),
              childLog.messages.end());

    childLog.messages.clear();
    // No earlier capture, so null; the release then sends the holder WM_CAPTURECHANGED and nothing
    // else reaches the child.
    EXPECT_EQ(SetCapture(child), nullptr);
    EXPECT_EQ(GetCapture(), child);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(childLog.messages, (std::vector<UINT>{WM_CAPTURECHANGED}));

    SetFocus(child);
    DestroyWindow(top);
    EXPECT_EQ(GetFocus(), nullptr) << "a destroyed window loses the focus";
}

// What ends a window's mouse mode reaches it: disabling sends WM_CANCELMODE (whose default
// releases the window's capture), and the capture's holder hears WM_CAPTURECHANGED when another
// window takes it, when it is released and when the holder is destroyed.
TEST_F(WindowTest, CancelModeAndCaptureChangedReachTheHolder)
{
    MessageLog log;
    HWND holder = CreateTestWindow(log.Recorder());
    HWND other = CreateTestWindow(nullptr);
    // Counts a message in the holder's log since the last clear.
    auto count = [&log](UINT m) { return std::count(log.messages.begin(), log.messages.end(), m); };

    SetCapture(holder);
    log.messages.clear();
    EnableWindow(holder, FALSE);
    EXPECT_EQ(count(WM_CANCELMODE), 1);
    EXPECT_EQ(GetCapture(), nullptr) << "the default procedure gives the capture up";
    // This WM_CAPTURECHANGED comes from the default WM_CANCELMODE handling giving the capture up.
    EXPECT_EQ(count(WM_CAPTURECHANGED), 1);
    log.messages.clear();
    EnableWindow(holder, FALSE);  // already disabled: nothing more
    EnableWindow(holder, TRUE);
    // Re-enabling sends no WM_CANCELMODE either.
    EXPECT_EQ(count(WM_CANCELMODE), 0);

    SetCapture(holder);
    log.messages.clear();
    // The holder loses the capture to another window: one WM_CAPTURECHANGED.
    SetCapture(other);
    EXPECT_EQ(count(WM_CAPTURECHANGED), 1);

    SetCapture(holder);
    log.messages.clear();
    DestroyWindow(holder);
    // Destroying the holder sends it WM_CAPTURECHANGED once and clears the capture.
    EXPECT_EQ(count(WM_CAPTURECHANGED), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(other);
}

TEST_F(WindowTest, LastActivePopupOfAnOwner)
{
    HWND main = CreateTestWindow(nullptr, nullptr, WS_VISIBLE);
    // With no popup, the owner is its own last active popup.
    EXPECT_EQ(GetLastActivePopup(main), main);
    HWND popup = CreateTestWindow(nullptr, main, WS_POPUP | WS_VISIBLE);
    // A visible popup created with main as owner becomes active.
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetLastActivePopup(main), popup);
    DestroyWindow(popup);
    // With the popup destroyed, the answer falls back to main.
    EXPECT_EQ(GetLastActivePopup(main), main);
}

// A modal box stays in front of the window it blocks: bringing the disabled owner forward
// activates its enabled popup instead (under a real X server the owner was raised above the box,
// and the program looked hung). An enabled owner is activated as asked.
TEST_F(WindowTest, ActivatingADisabledOwnerActivatesItsPopup)
{
    HWND main = CreateTestWindow(nullptr, nullptr, WS_VISIBLE);
    HWND box = CreateTestWindow(nullptr, main, WS_POPUP | WS_VISIBLE);
    EnableWindow(main, FALSE);
    for (const bool foreground : {true, false}) {
        SCOPED_TRACE(foreground ? "SetForegroundWindow" : "SetActiveWindow");
        // Clears activation so each pass starts with no active window.
        SetActiveWindow(nullptr);
        if (foreground)
            SetForegroundWindow(main);
        else
            SetActiveWindow(main);
        EXPECT_EQ(GetActiveWindow(), box);
        // The box also comes to the front of the top-level z-order.
        EXPECT_EQ(GetTopWindow(nullptr), box);
    }
    EnableWindow(main, TRUE);
    // Enabled again, main itself is activated.
    SetForegroundWindow(main);
    EXPECT_EQ(GetActiveWindow(), main);
    DestroyWindow(box);
    DestroyWindow(main);
}

TEST_F(WindowTest, MouseTrackingIsRecorded)
{
    HWND hwnd = CreateTestWindow(nullptr);
    // Fields in order: struct size, flags, window to track, hover time.
    TRACKMOUSEEVENT e{sizeof e, TME_LEAVE, hwnd, 0};
    EXPECT_TRUE(TrackMouseEvent(&e));
    EXPECT_EQ(velor::platform::MouseTrackingFlags(hwnd), static_cast<DWORD>(TME_LEAVE));
    // TME_CANCEL with TME_LEAVE clears the leave flag, leaving no tracking.
    e.dwFlags = TME_LEAVE | TME_CANCEL;
    EXPECT_TRUE(TrackMouseEvent(&e));
    EXPECT_EQ(velor::platform::MouseTrackingFlags(hwnd), 0u);
}

}  // namespace
