// The about and add-friend boxes' skins are what their script draws (the committed files are
// never edited by hand), and each box's template fits its skin: the size, the field on its drawn
// frame.
#include "app/AboutDlg.h"
#include "app/AddFriendDlg.h"
#include "platform/res/resource.h"
#include "tests/app/sign_in_test_support.h"
#include "tests/support/resource_scripts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using velor::platform::DialogItem;
using velor::platform::DialogTemplate;

namespace {

// A pixel of a committed 24-bit skin, as 0xRRGGBB (rows are stored bottom-up).
uint32_t SkinPixel(int id, int x, int y)
{
    std::ifstream in(velor::test::SourceDir() + "/resources/skins/" + std::to_string(id) + ".bmp", std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    auto le32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    if (b.size() < 54)
        return 0xFFFFFFFF;
    const uint32_t offset = le32(10), w = le32(18), h = le32(22);
    const size_t stride = (w * 3 + 3) & ~size_t(3);
    const size_t at = offset + (h - 1 - uint32_t(y)) * stride + uint32_t(x) * 3;
    return at + 2 < b.size() ? uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at] : 0xFFFFFFFF;
}

const DialogItem* Item(const DialogTemplate& t, int id)
{
    for (const DialogItem& item : t.items)
        if (item.id == id)
            return &item;
    return nullptr;
}

bool Inside(const DialogItem& inner, const DialogItem& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

bool Overlap(const DialogItem& a, const DialogItem& b)
{
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

class SmallDialogTemplates : public ::testing::Test {
protected:
    void SetUp() override { velor::platform::SetResourceFolder(velor::test::SourceDir() + "/resources"); }
};

// The name field sits in the frame the skin draws for it, in all three looks.
TEST_F(SmallDialogTemplates, AddFriendFieldOnItsFrame)
{
    const DialogTemplate* t = velor::platform::FindDialogTemplate(IDD_ADD_FRIEND);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->background, 158);
    const DialogItem* field = Item(*t, IDC_ADD_FRIEND_NAME);
    ASSERT_NE(field, nullptr);
    constexpr uint32_t kFrame = 0xA9B8A6;
    for (int skin : {158, 159, 160}) {
        SCOPED_TRACE(skin);
        EXPECT_EQ(SkinPixel(skin, field->x - 1, field->y - 1), kFrame);
        EXPECT_EQ(SkinPixel(skin, field->x + field->cx, field->y + field->cy), kFrame);
        EXPECT_NE(SkinPixel(skin, field->x, field->y), kFrame);
    }
}

// The about box and the tray menu's owner share template 100 on the about skin.
TEST_F(SmallDialogTemplates, AboutTemplate)
{
    const DialogTemplate* t = velor::platform::FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->background, 157);
    EXPECT_EQ(t->style & WS_VISIBLE, 0u) << "the tray menu's owner is never shown";
}

// The proxy dialog: "Prefrences", every control of the dialog present, the fields of each kind
// inside its group box, and no two controls on top of each other otherwise.
TEST_F(SmallDialogTemplates, ProxyDialogLayout)
{
    const DialogTemplate* t = velor::platform::FindDialogTemplate(326);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, "Prefrences");
    for (int id = 32789; id <= 32809; ++id)
        EXPECT_NE(Item(*t, id), nullptr) << id;
    ASSERT_NE(Item(*t, IDOK), nullptr);
    ASSERT_NE(Item(*t, IDCANCEL), nullptr);
    const DialogItem* http = Item(*t, 32792);
    const DialogItem* socks = Item(*t, 32798);
    for (int id = 32793; id <= 32796; ++id)
        EXPECT_TRUE(Inside(*Item(*t, id), *http)) << id;
    for (int id = 32799; id <= 32809; ++id)
        EXPECT_TRUE(Inside(*Item(*t, id), *socks)) << id;
    for (const DialogItem& a : t->items) {
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.cx <= t->cx && a.y + a.cy <= t->cy) << a.id;
        for (const DialogItem& b : t->items)
            if (&a < &b && a.id != 32792 && a.id != 32798 && b.id != 32792 && b.id != 32798)
                EXPECT_FALSE(Overlap(a, b)) << a.id << " and " << b.id;
    }
}

TEST(SmallDialogResources, CommittedSkinsAreWhatTheScriptDraws)
{
    std::vector<std::string> files;
    for (int id : {157, 158, 159, 160})
        files.push_back("skins/" + std::to_string(id) + ".bmp");
    velor::testing::ExpectScriptMakesCommittedFiles("draw_small_dialogs.py", "", files);
}

}  // namespace
