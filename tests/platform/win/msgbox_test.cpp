// The message box: scripted answers, the record of boxes, the test support's handler for a box
// nobody scripted, and the box's window when no handler is set.
#include "platform/win/msgbox.h"
#include "platform/win/windows.h"
#include "tests/support/win_test.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace velor::platform;

namespace {

TEST(MessageBoxTest, AnswersComeFromTheScriptInOrderAndEveryBoxIsRecorded)
{
    ClearMessageBoxes();
    ScriptMessageBoxAnswer(IDYES);
    ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "First?", "Velor", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "\xc7\xe1\xed", nullptr, MB_YESNO | MB_ICONQUESTION), IDNO);
    auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "First?");
    EXPECT_EQ(shown[0].caption, "Velor");
    EXPECT_EQ(shown[0].answer, IDYES);
    EXPECT_EQ(shown[1].text, "\xc7\xe1\xed");
    EXPECT_EQ(shown[1].caption, "Error") << "a box without caption is titled Error";
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    ClearMessageBoxes();
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST(MessageBoxTest, AnUnscriptedBoxFailsTheTestAndAnswersCancel)
{
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = MessageBoxA(nullptr, "Nobody expects me", "Oops", MB_OK),
                            "unscripted message box");
    EXPECT_EQ(answer, IDCANCEL);
}

// Without the test support's handler (as in the program) a box nobody scripted is shown in its
// window, which answers the button pressed; with no window to show it in, it answers no button
// (0) and the program goes on.
TEST(MessageBoxTest, WithoutAHandlerTheBoxGoesToItsWindowAndNeverEndsTheProgram)
{
    ClearMessageBoxes();
    SetUnscriptedMessageBoxHandler(nullptr);
    static std::string seen;
    SetMessageBoxWindowFunction([](const ShownMessageBox& box) {
        seen = box.caption + ": " + box.text;
        return IDRETRY;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "The file is in use.", "Velor", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(seen, "Velor: The file is in use.");
    SetMessageBoxWindowFunction(nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "Nobody can see me", nullptr, MB_OK), 0);
    velor::testing::FailOnUnscriptedMessageBoxes();
    const auto shown = ShownMessageBoxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].answer, IDRETRY);
    EXPECT_EQ(shown[1].answer, 0);
}

}  // namespace
