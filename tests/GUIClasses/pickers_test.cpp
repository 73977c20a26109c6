// The colour and emoticon pickers driven through real mouse messages once they are shown:
// hover, press and release on the edge cells, dragging between and out of the cells,
// deactivation and capture loss, and the values the static calls return.
#include "GUIClasses/MyColorDialog.h"
#include "GUIClasses/MyEmotionDialog.h"

#include "platform/controls/controls.h"
#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/res/resource.h"
#include "tests/support/win_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

using namespace velor::platform;

namespace {

std::string SourceDir()
{
    const char* dir = std::getenv("VELOR_SOURCE_DIR");
    return dir ? dir : ".";
}

// One piece of input in the picker's client coordinates; WM_NULL stands for an action.
struct Input {
    UINT message;
    POINT at;
};

POINT ColourCell(int cell) { return POINT{31 * (cell % 4) + 2 + 16, 31 * (cell / 4) + 2 + 16}; }
POINT EmotionCell(int cell) { return POINT{18 * (cell % 4) + 9, 18 * (cell / 4) + 9}; }

std::vector<Input> Click(POINT p) { return {{WM_MOUSEMOVE, p}, {WM_LBUTTONDOWN, p}, {WM_LBUTTONUP, p}}; }
std::vector<Input> Drag(POINT from, POINT to)
{
    return {{WM_MOUSEMOVE, from}, {WM_LBUTTONDOWN, from}, {WM_MOUSEMOVE, to}, {WM_LBUTTONUP, to}};
}

class PickersTest : public velor::testing::WinThreadTest {
protected:
    void SetUp() override
    {
        WinThreadTest::SetUp();
        UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        SetResourceFolder(SourceDir() + "/resources");
        CDialog::SetModalIdleHandler([](CDialog& d) {
            ADD_FAILURE() << "a picker was left open";
            d.EndDialog(-1);
        });
        owner_ = velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(owner_, 100, 80, 300, 200, FALSE);
        other_ = velor::testing::CreateTestWindow(nullptr, nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(other_, 500, 400, 50, 50, FALSE);
    }
    void TearDown() override
    {
        CDialog::SetModalIdleHandler(nullptr);
        CDialog::SetModalShownHandler(nullptr);
        SetResourceFolder("");
        WinThreadTest::TearDown();
    }

    // Queues the input once the picker is shown; `action` runs for each WM_NULL entry.
    void OnShown(std::vector<Input> input, std::function<void(HWND)> action = nullptr)
    {
        CDialog::SetModalShownHandler([this, input, action](CDialog& d) {
            picker_ = d.m_hWnd;
            GetWindowRect(picker_, &shownRect);
            for (const Input& i : input) {
                if (i.message == WM_NULL) {
                    if (action)
                        action(picker_);
                    continue;
                }
                InjectMouseAt(picker_, i.message, i.at, i.message == WM_LBUTTONDOWN ? 1 : 0);
            }
        });
    }

    CWnd* Owner() { return CWnd::FromHandle(owner_); }

    HWND owner_ = nullptr, other_ = nullptr, picker_ = nullptr;
    RECT shownRect{};
};

TEST_F(PickersTest, PressReleaseDragAndClose)
{
    struct Row {
        const char* name;
        std::function<std::vector<Input>(POINT (*)(int))> input;
        int colour;
        const char* emoticon;
    };
    const Row rows[] = {
        {"the top-left cell", [](auto cell) { return Click(cell(0)); }, 0, ":-^"},
        {"the top-right cell", [](auto cell) { return Click(cell(3)); }, 3, ":-*"},
        {"the left edge", [](auto cell) { return Click(cell(4)); }, 4, ":-&"},
        {"the right edge", [](auto cell) { return Click(cell(7)); }, 7, ":-#"},
        {"the left edge, lower", [](auto cell) { return Click(cell(8)); }, 8, ":-@"},
        {"the right edge, lower", [](auto cell) { return Click(cell(11)); }, 11, ":-`"},
        {"the bottom-left cell", [](auto cell) { return Click(cell(12)); }, 12, ":--"},
        {"the bottom edge", [](auto cell) { return Click(cell(13)); }, 13, ":-+"},
        {"the bottom-right cell", [](auto cell) { return Click(cell(15)); }, 15, ":-?"},
        {"a drag from one cell to another takes the second", [](auto cell) { return Drag(cell(1), cell(10)); }, 10,
         ":-~"},
        {"a drag out of every cell: colour falls back, emoticon keeps its last",
         [](auto cell) { return Drag(cell(6), POINT{-20, -20}); }, 5, ":-$"},
        {"hovering alone chooses nothing; deactivation closes",
         [](auto cell) { return std::vector<Input>{{WM_MOUSEMOVE, cell(9)}, {WM_NULL, {}}}; }, 5, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto deactivate = [this](HWND) { SetActiveWindow(other_); };
        OnShown(row.input(ColourCell), deactivate);
        EXPECT_EQ(CMyColorDialog::PickColor(Owner(), 10, 20, 5), row.colour);
        OnShown(row.input(EmotionCell), deactivate);
        EXPECT_STREQ(CMyEmotionDialog::PickEmotion(Owner(), 10, 20), row.emoticon);
    }
}

TEST_F(PickersTest, OpensAtTheAnchorWithThePictureSize)
{
    OnShown(Click(ColourCell(0)));
    CMyColorDialog::PickColor(Owner(), 10, 20, 5);
    EXPECT_EQ(shownRect.left, 110);
    EXPECT_EQ(shownRect.top, 100);
    EXPECT_EQ(shownRect.right - shownRect.left, 129);
    EXPECT_EQ(shownRect.bottom - shownRect.top, 129);
    OnShown(Click(EmotionCell(0)));
    CMyEmotionDialog::PickEmotion(Owner(), 0, 0);
    EXPECT_EQ(shownRect.right - shownRect.left, 72);
    // The owner stays usable while a picker is open.
    bool ownerEnabled = false;
    CDialog::SetModalShownHandler([&](CDialog& d) {
        ownerEnabled = IsWindowEnabled(owner_) != FALSE;
        InjectMouseAt(d.m_hWnd, WM_MOUSEMOVE, EmotionCell(2));
        InjectMouseAt(d.m_hWnd, WM_LBUTTONDOWN, EmotionCell(2), 1);
        InjectMouseAt(d.m_hWnd, WM_LBUTTONUP, EmotionCell(2));
    });
    EXPECT_STREQ(CMyEmotionDialog::PickEmotion(Owner(), 0, 0), ":-(");
    EXPECT_TRUE(ownerEnabled);
}

// The cells share their border pixels: a point on one belongs to the first cell holding it.
TEST_F(PickersTest, SharedBorderPixelsBelongToTheFirstCell)
{
    OnShown(Click(POINT{33, 40}));  // the column cells 0 and 1 (and 4 and 5) share
    EXPECT_EQ(CMyColorDialog::PickColor(Owner(), 0, 0, 9), 4);
    OnShown(Click(POINT{1, 1}));  // outside every colour cell
    EXPECT_EQ(CMyColorDialog::PickColor(Owner(), 0, 0, 9), 9);
}

// Losing the capture closes a picker once: no second IDCANCEL is left to end an outer loop.
TEST_F(PickersTest, CaptureLossClosesOnce)
{
    OnShown({{WM_MOUSEMOVE, ColourCell(2)}, {WM_LBUTTONDOWN, ColourCell(2)}, {WM_NULL, {}}},
            [this](HWND) { SetCapture(other_); });
    EXPECT_EQ(CMyColorDialog::PickColor(Owner(), 0, 0, 5), 2);  // the press had chosen it
    MSG m;
    int cancels = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        cancels += m.message == WM_COMMAND && LOWORD(m.wParam) == IDCANCEL;
        DispatchMessageA(&m);
    }
    EXPECT_EQ(cancels, 0);
    ReleaseCapture();
}

// Initial colours outside the grid: nothing is framed as marked, nothing crashes, and the
// value comes back unchanged when nothing is chosen.
TEST_F(PickersTest, OutOfRangeInitialColours)
{
    // A cell's left edge: the picture's grey background, black when the cell is marked.
    auto leftEdge = [](const Surface& s, int cell) { return s.At(31 * (cell % 4) + 2, 31 * (cell / 4) + 12) & 0xFFFFFF; };
    for (int initial : {5, -1, 16, 99, -100000}) {
        SCOPED_TRACE(initial);
        std::shared_ptr<Surface> pixels;
        OnShown({{WM_NULL, {}}}, [&](HWND picker) {
            UpdateWindow(picker);
            pixels = CaptureWindow(picker);
            SetActiveWindow(other_);
        });
        EXPECT_EQ(CMyColorDialog::PickColor(Owner(), 0, 0, initial), initial);
        ASSERT_TRUE(pixels);
        for (int cell = 0; cell < 16; ++cell) {
            // A marked cell's right edge (shadow) is its right neighbour's left edge.
            const bool rightOfMarked = cell == initial + 1 && cell % 4 != 0;
            const uint32_t expected = cell == initial ? 0x000000u : rightOfMarked ? 0x808080u : 0xD4D0C8u;
            EXPECT_EQ(leftEdge(*pixels, cell), expected) << "cell " << cell;
        }
        OnShown(Click(ColourCell(14)));
        EXPECT_EQ(CMyColorDialog::PickColor(Owner(), 0, 0, initial), 14);
    }
}

// Pictures for people: each picker with the pointer over one cell and, for the colour picker,
// the colour in use marked. scripts/screenshots runs this with VELOR_SCREENSHOT_DIR set.
TEST_F(PickersTest, Screenshots)
{
    const char* dir = std::getenv("VELOR_SCREENSHOT_DIR");
    const std::string folder = dir && *dir ? dir : ::testing::TempDir();
    auto shoot = [this](const std::string& path) {
        return [this, path](HWND picker) {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            UpdateWindow(picker);
            EXPECT_TRUE(SaveWindowPng(picker, path));
            SetActiveWindow(other_);
        };
    };
    OnShown({{WM_MOUSEMOVE, ColourCell(10)}, {WM_NULL, {}}}, shoot(folder + "/colour_picker.png"));
    CMyColorDialog::PickColor(Owner(), 0, 0, 12);
    OnShown({{WM_MOUSEMOVE, EmotionCell(5)}, {WM_NULL, {}}}, shoot(folder + "/emoticon_picker.png"));
    CMyEmotionDialog::PickEmotion(Owner(), 0, 0);
    EXPECT_GT(std::filesystem::file_size(folder + "/colour_picker.png"), 200u);
    EXPECT_GT(std::filesystem::file_size(folder + "/emoticon_picker.png"), 200u);
}

}  // namespace
