// One full repaint of a 572 x 424 skinned window with twelve skin buttons (some hovered,
// pressed, grayed or checked), from WM_PAINT to the window's surface; beside it, as the
// counter "vs_plain_copy", how many plain copies of the window's pixels (one memcpy of the
// whole surface, measured in the same run) one repaint costs.
#include "GUIClasses/MyDialog.h"

#include "platform/display/paint.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 572;
constexpr int kHeight = 424;

// Fills a screen-compatible bitmap of the window's size with a vertical gradient from the base
// color at the top to mid gray at the bottom. COLOR16 takes 16-bit channels, so each 8-bit channel
// is shifted up: 200 becomes 0xC800. The old object is selected back before DeleteDC, so the
// bitmap is not left selected in a DC that is being deleted.
void MakeSkin(CBitmap& bitmap, COLORREF base)
{
    HDC screen = GetDC(nullptr);
    bitmap.Attach(CreateCompatibleBitmap(screen, kWidth, kHeight));
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap.m_hObject);
    TRIVERTEX v[2] = {{0, 0, COLOR16(GetRValue(base) << 8), COLOR16(GetGValue(base) << 8), COLOR16(GetBValue(base) << 8), 0},
                      {kWidth, kHeight, 0x8000, 0x8000, 0x8000, 0}};
    GRADIENT_RECT r{0, 1};
    GradientFill(dc, v, 2, &r, 1, GRADIENT_FILL_RECT_V);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// Gives each of the four skin bitmaps its own base color, so every state draws from distinct
// pixels. Button 1005 is reported disabled, so the grayed bitmap is used too.
class CBenchDialog : public CMyDialog {
public:
    CBenchDialog() : CMyDialog(0, nullptr)
    {
        MakeSkin(background, RGB(200, 210, 200));
        MakeSkin(hover, RGB(250, 230, 150));
        MakeSkin(pressed, RGB(150, 170, 150));
        MakeSkin(grayed, RGB(180, 180, 180));
    }
    CBitmap background, hover, pressed, grayed;
    CBitmap* GetBackgroundBitmap() override { return &background; }
    CBitmap* GetHoverBitmap() override { return &hover; }
    CBitmap* GetPressedBitmap() override { return &pressed; }
    CBitmap* GetGrayedBitmap() override { return &grayed; }
    BOOL IsCommandEnabled(UINT id) override { return id != 1005; }
    void LayoutSkin() override
    {
        // Lays out two rows of six 80 x 40 buttons. For i = 7 that is column 1, row 1: left 110,
        // top 350, right 190, bottom 390.
        for (int i = 0; i < 12; ++i) {
            RECT r{20 + (i % 6) * 90, 300 + (i / 6) * 50, 100 + (i % 6) * 90, 340 + (i / 6) * 50};
            AddSkinButton(1000 + i, i == 3, r, i == 3, TRUE, FALSE, 0, nullptr);
        }
        // Needs at least three buttons already added. It gives the second and third buttons states
        // other than the default, so the repaint draws from more than one bitmap.
        m_SkinButtons[1].nState = 1;
        m_SkinButtons[2].nState = 2;
    }
};

void BM_SkinnedRepaint(benchmark::State& state)
{
    // The headless display has to be chosen before the dialog is created.
    velor::platform::UseHeadlessDisplay();
    CBenchDialog dlg;
    velor::platform::DialogTemplate t;
    t.cx = kWidth;
    t.cy = kHeight;
    t.style = WS_POPUP | WS_VISIBLE;
    if (!dlg.CreateIndirect(&t, nullptr)) {
        state.SkipWithError("the window could not be made");
        return;
    }
    using Clock = std::chrono::steady_clock;
    // The plain copy: the window's pixels from one buffer to another.
    std::vector<uint32_t> from(size_t(kWidth) * kHeight, 0x808080), to(from.size());
    constexpr int kCopies = 500;
    const auto copyStart = Clock::now();
    for (int i = 0; i < kCopies; ++i) {
        // Changes one pixel on each pass, so no two copies have the same source and the loop
        // cannot be reduced to a single copy.
        from[size_t(i) % from.size()] = uint32_t(i);
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Average time of one copy of 572 x 424 x 4 = 970,112 bytes.
    const double copyNs = std::chrono::duration<double, std::nano>(Clock::now() - copyStart).count() / kCopies;

    double repaintNs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Invalidates the whole client area without erasing. UpdateWindow then sends WM_PAINT at
        // once, so the timed span covers the whole paint.
        InvalidateRect(dlg.m_hWnd, nullptr, FALSE);
        UpdateWindow(dlg.m_hWnd);
        repaintNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    repaintNs /= double(state.iterations());
    state.counters["plain_copy_us"] = copyNs / 1000.0;
    // A repaint of 2,000,000 ns against a 100,000 ns copy gives 20.
    state.counters["vs_plain_copy"] = repaintNs / copyNs;
    dlg.DestroyWindow();
}
BENCHMARK(BM_SkinnedRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
