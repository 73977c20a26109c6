// The clipboard of the SDL2 backend, under SDL's dummy video driver: the edit controls copy to
// and paste from SDL's clipboard, in Unicode, and keep a face's own bytes.
#include "tests/platform/controls/sdl_input_fixture.h"

using namespace velor::controls;
using velor::testing::SdlInputTest;

namespace {

TEST_F(SdlInputTest, EditsCopyToAndPasteFromTheSystemClipboardInItsEncoding)
{
    HWND edit = Make(WC_EDITA, ES_MULTILINE, 3, {10, 10, 210, 80});
    SetFocus(edit);
    // 0xE9 is e acute and 0x80 the euro sign in the program's 8-bit text.
    SetWindowTextA(edit, "caf\xE9 \x80\r\nok");
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SdlPress(SDLK_c, SDLK_LCTRL, KMOD_LCTRL);
    char* copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "caf\xC3\xA9 \xE2\x82\xAC\nok");
    SDL_free(copied);

    // Text from other programs: LF lines, a curly quote (0x92 in 8 bits), a Persian letter with
    // no 8-bit form, and a broken UTF-8 sequence.
    SDL_SetClipboardText("a\nb\xE2\x80\x99 \xD8\xA8 \xC3(");
    SetWindowTextA(edit, "");
    SdlPress(SDLK_v, SDLK_LCTRL, KMOD_LCTRL);
    EXPECT_EQ(Text(edit), "a\r\nb\x92 ? ?(");

    // Headless, the clipboard lives in the process again.
    velor::platform::DetachDisplay();
    velor::platform::UseHeadlessDisplay();
    std::string text;
    EXPECT_FALSE(GetClipboardText(&text));
    SetClipboardText("mine");
    ASSERT_TRUE(GetClipboardText(&text));
    EXPECT_EQ(text, "mine");
}

TEST_F(SdlInputTest, TheClipboardTradesUnicodeAndKeepsAFacesOwnBytes)
{
    // A code of our own for the face "Test Code": byte 0xC8 is beh; the bytes of a text are in
    // reverse order, as display-order text is.
    SetFaceTextCodec("Test Code",
                     {[](const std::string& bytes) {
                          std::u16string out;
                          for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
                              out += static_cast<unsigned char>(*it) == 0xC8 ? u'\u0628' : char16_t(*it);
                          return out;
                      },
                      [](const std::u16string& text) {
                          std::string out;
                          for (auto it = text.rbegin(); it != text.rend(); ++it)
                              if (*it < 0xDC00 || *it > 0xDFFF)  // one '?' for a pair
                                  out += *it == u'\u0628' ? '\xC8' : *it < 0x80 ? char(*it) : '?';
                          return out;
                      }});
    HFONT font = CreateFontA(-13, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "test code");
    HWND coded = Make(WC_EDITA, ES_AUTOHSCROLL, 3);
    SendMessageA(coded, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HWND plain = Make(WC_EDITA, ES_AUTOHSCROLL, 4, {10, 50, 210, 80});

    // Out: the system gets the face's Unicode; a paste into the same code gets the very bytes.
    SetWindowTextA(coded, "\xC8" "a");
    SendMessageA(coded, EM_SETSEL, 0, -1);
    SendMessageA(coded, WM_COPY, 0, 0);
    char* copied = SDL_GetClipboardText();
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied, "a\xD8\xA8");
    SDL_free(copied);
    SendMessageA(coded, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(coded), "\xC8" "a");
    SendMessageA(plain, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(plain), "a?");

    // In: another program's text goes through the face's code; a character beyond 16 bits is
    // one character.
    SDL_SetClipboardText("\xD8\xA8" "c\xF0\x9F\x98\x80");
    SetWindowTextA(coded, "");
    SendMessageA(coded, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(coded), "?c\xC8");
    std::u16string unicode;
    ASSERT_TRUE(GetClipboardUnicode(&unicode));
    EXPECT_EQ(unicode, u"\u0628c\U0001F600");
    SetWindowTextA(plain, "");
    SendMessageA(plain, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(plain), "?c?");

    SetFaceTextCodec("Test Code", {});
    DeleteObject(font);
}

}  // namespace
