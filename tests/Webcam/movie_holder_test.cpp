// The picture control of the webcam windows: the picture stretched into the control, one
// recorded picture at 320 x 240 for every paint (a repaint that no new frame caused included),
// and the picture and recorder asked for at paint time, so a replaced or deleted one is never
// touched.
#include "Webcam/MovieHolder.h"
#include "platform/display/paint.h"
#include "platform/gdi/surface.h"
#include "platform/win/testing.h"
#include "tests/Webcam/webcam_pictures.h"
#include "tests/imagecodec/oracles.h"

#include <gtest/gtest.h>

using namespace velor::platform;
using namespace webcam_test;

namespace {

constexpr COLORREF kRed = RGB(220, 30, 30);
constexpr COLORREF kBlue = RGB(30, 40, 220);
constexpr COLORREF kGreen = RGB(30, 200, 60);

class MovieHolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessDisplay();
        velor::controls::RegisterControlClasses();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "MovieHolderTestParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr,
                                 nullptr, nullptr);
        HWND control = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 10, 10, 160, 120, parent,
                                       reinterpret_cast<HMENU>(1052), nullptr, nullptr);
        ASSERT_TRUE(holder.SubclassWindow(control));
    }
    void TearDown() override
    {
        holder.UnsubclassWindow();
        DestroyWindow(parent);
        ResetCurrentThreadState();
    }
    void Paint()
    {
        UpdateWindow(holder.m_hWnd);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    COLORREF At(int x, int y)
    {
        auto surface = CaptureWindow(holder.m_hWnd);
        return surface ? ColorFromPixel(surface->At(x, y)) : CLR_INVALID;
    }

    oracle::TempDir dir;
    HWND parent = nullptr;
    CMovieHolder holder;
};

TEST_F(MovieHolderTest, PaintsStretchedAndRecordsEveryPaintAtRecordingSize)
{
    CxImage picture;
    FillHalves(picture, 40, 30, kRed, kBlue);
    const std::string path = dir / "holder.avi";
    auto writer = std::make_unique<CAviMovieWriter>(path.c_str(), 0, 2);
    holder.SetImageSource([&] { return &picture; });
    holder.AttachWriter([&] { return writer.get(); });

    Paint();
    EXPECT_EQ(holder.GetPaintCount(), 1);
    // Stretched over the whole control: red on the left, blue on the right, to the edges.
    EXPECT_EQ(At(2, 60), kRed);
    EXPECT_EQ(At(77, 60), kRed);
    EXPECT_EQ(At(82, 60), kBlue);
    EXPECT_EQ(At(158, 118), kBlue);
    EXPECT_EQ(writer->GetFrameCount(), 1);
    // The camera object's picture keeps its size: the recording's copy was resampled.
    EXPECT_EQ(picture.GetWidth(), 40u);

    // A repaint without a new frame records a picture too.
    holder.Redraw();
    Paint();
    EXPECT_EQ(writer->GetFrameCount(), 2);

    // A new picture in place of the old one is what the next paint shows.
    FillHalves(picture, 64, 48, kGreen, kGreen);
    holder.Redraw();
    Paint();
    EXPECT_EQ(At(80, 60), kGreen);
    EXPECT_EQ(writer->GetFrameCount(), 3);

    // The recorder goes (the camera object deleted it): the next paint records nothing and
    // touches nothing.
    writer.reset();
    holder.Redraw();
    Paint();
    EXPECT_EQ(holder.GetPaintCount(), 4);

    const auto probe = oracle::Probe(path);
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_EQ(probe.at("height"), "240");
    EXPECT_EQ(probe.at("nb_read_frames"), "3");
}

TEST_F(MovieHolderTest, WithoutAPictureTheControlPaintsItsOwnWayAndRecordsNothing)
{
    CxImage empty;
    auto writer = std::make_unique<CAviMovieWriter>((dir / "none.avi").c_str(), 0, 2);
    holder.AttachWriter([&] { return writer.get(); });
    for (auto source : {CMovieHolder::ImageSource{}, CMovieHolder::ImageSource{[] { return (CxImage*)nullptr; }},
                        CMovieHolder::ImageSource{[&] { return &empty; }}}) {
        holder.SetImageSource(source);
        holder.Redraw();
        Paint();
    }
    EXPECT_EQ(holder.GetPaintCount(), 0);
    EXPECT_EQ(writer->GetFrameCount(), 0);
}

}  // namespace
