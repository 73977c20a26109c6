// The main window on its own: what its initialisation leaves, its own messages, the tray icon,
// the close box and Exit.
#include "tests/app/main_frame_fixture.h"

using namespace velor::platform;

namespace velor::test {
namespace {

TEST_F(MainFrameTest, InitialisationLeavesTheSignedOutWindow)
{
    CreateFrame();
    EXPECT_FALSE(frame_->IsSignedIn());
    EXPECT_EQ(frame_->GetTrayIconId(), UINT(IDI_TRAY_SIGNED_OUT));
    EXPECT_EQ(frame_->GetAcceleratorId(), UINT(IDR_ACCEL_SIGNED_OUT));
    EXPECT_EQ(frame_->GetOwnStatusBitmapId(), UINT(IDB_OWN_STATUS_OFFLINE));
    ASSERT_NE(frame_->GetSignInPanel(), nullptr);
    EXPECT_FALSE(frame_->m_StatusCombo.IsWindowVisible());
    CString title;
    frame_->GetWindowText(title);
    EXPECT_EQ(title, "Velor");
}

}  // namespace
}  // namespace velor::test
