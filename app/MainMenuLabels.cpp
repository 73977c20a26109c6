#include "app/MainMenuLabels.h"

#include "app/MainCommandState.h"
#include "app/PersianLiteral.h"
#include "GUIClasses/PersianText.h"

#include <array>

namespace {

// The labels, as a Persian reader expects to find them in a messenger's menus.
constexpr const WCHAR* kLabels[MENU_LABEL_COUNT] = {
    u"شبکه",                 // 0 Network
    u"دوستان",               // 1 Friends
    u"صدا",                  // 2 Voice
    u"پیام‌ها",              // 3 Messages
    u"نمایش",                // 4 View
    u"راهنما",               // 5 Help
    u"ورود به سیستم",        // 6 Login, signed out
    u"ورود با نام دیگر",     // 7 Login, signed in: another account
    u"قطع ارتباط",           // 8 Disconnect
    u"تنظیم پراکسی",         // 9 Proxy
    u"خروج",                 // 10 Exit
    u"افزودن دوست",          // 11 Add new friend
    u"حذف دوست",             // 12 Delete a friend
    u"ارسال پیام",           // 13 Send message
    u"اتاق‌های گفتگو",       // 14 Rooms
    u"پخش صدای ضبط‌شده",     // 15 Play voice
    u"پیام‌های آفلاین",      // 16 Offline messages
    u"پیام‌های ذخیره‌شده",   // 17 Saved messages
    u"نمایش نام کاربری",     // 18 Show username
    u"نمایش نام مستعار",     // 19 Show nickname
    u"نمایش صفحه‌کلید",      // 20 Show Keyboard
    u"تنظیمات",              // 21 (32783)
    u"درباره ولور",          // 22 About
    u"راهنما",               // 23 Help
    u"مشخصات",               // 24 Show profile, followed by the friend's name
    u"آزمایش میکروفن",       // 25 Test audio
    u"نمایش پیام‌رسان",      // 26 Show messenger
    u"ورود",                 // 27 sign in
    u"خروج از حساب",         // 28 sign out
    u"خروج",                 // 29 Exit
};

// The shortcuts are Ctrl with the Persian letter on the same key, so they read right whichever
// keyboard layout the user types in: "Ctrl+" and the letter.
constexpr const WCHAR* kShortcutLetters[MENU_LABEL_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    u"م",  // 6 Ctrl+L
    u"ت",  // 7 Ctrl+J
    u"ق",  // 8 Ctrl+R
    nullptr, nullptr,
    u"د",  // 11 Ctrl+N
    nullptr,
    u"غ",  // 13 Ctrl+Y
    u"ل",  // 14 Ctrl+G
    nullptr, nullptr, nullptr,
    u"ن",  // 18 Ctrl+K
    u"ن",  // 19 Ctrl+K
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// One letter as its lone font code, with none of the marks that a whole line in display order
// carries, so that it can stand beside Latin text.
CString LetterCode(const WCHAR* letter)
{
    CString windows1256;
    ConvertWideText(windows1256, letter, FALSE);
    return MapToFontCodes(windows1256);
}

struct Tables {
    std::array<CString, MENU_LABEL_COUNT> labels;
    std::array<CString, MENU_LABEL_COUNT> shortcuts;
    Tables()
    {
        for (int i = 0; i < MENU_LABEL_COUNT; ++i) {
            labels[i] = PersianLiteral(kLabels[i]);
            if (kShortcutLetters[i])
                shortcuts[i] = CString("Ctrl+") + LetterCode(kShortcutLetters[i]);
        }
        shortcuts[10] = "Alt+F4";
        shortcuts[23] = "F1";
    }
};

const Tables& TheTables()
{
    static const Tables tables;
    return tables;
}

const CString& Empty()
{
    static const CString empty;
    return empty;
}

struct ItemLabel {
    UINT command;
    int label;
};

constexpr ItemLabel kItemLabels[] = {
    {ID_CMD_DISCONNECT, 8},  {ID_CMD_PROXY, 9},        {ID_CMD_EXIT, 10},
    {ID_CMD_ADD_FRIEND, 11},        {ID_CMD_DELETE_FRIEND, 12},      {ID_CMD_SEND_MESSAGE, 13},
    {ID_CMD_ROOMS, 14},      {ID_CMD_PLAY_VOICE, 15},          {ID_CMD_OFFLINE_MESSAGES, 16},
    {ID_CMD_SAVED_MESSAGES, 17},     {ID_CMD_KEYBOARD, 20},       {ID_CMD_OPTIONS, 21},
    {ID_CMD_ABOUT, 22},          {ID_CMD_HELP, 23},           {ID_CMD_SHOW_PROFILE, MENU_LABEL_SHOW_PROFILE},
    {ID_CMD_TEST_AUDIO, 25},   {ID_CMD_TRAY_SHOW, MENU_LABEL_TRAY_SHOW},
    {ID_CMD_TRAY_EXIT, MENU_LABEL_TRAY_EXIT},
};

}  // namespace

const CString& MenuLabelText(int index)
{
    return index >= 0 && index < MENU_LABEL_COUNT ? TheTables().labels[index] : Empty();
}

const CString& MenuShortcutText(int index)
{
    return index >= 0 && index < MENU_LABEL_COUNT ? TheTables().shortcuts[index] : Empty();
}

int MenuLabelIndexOf(UINT commandId, bool signedIn, bool showUsername)
{
    switch (commandId) {
    case ID_CMD_LOGIN:
        return signedIn ? MENU_LABEL_LOGIN_SIGNED_IN : MENU_LABEL_LOGIN_SIGNED_OUT;
    case ID_CMD_TRAY_SIGN_IN:
        return signedIn ? MENU_LABEL_TRAY_SIGN_OUT : MENU_LABEL_TRAY_SIGN_IN;
    case ID_CMD_SHOW_USERNAME:
        return showUsername ? MENU_LABEL_SHOW_NICKNAME : MENU_LABEL_SHOW_USERNAME;
    default:
        break;
    }
    for (const ItemLabel& l : kItemLabels)
        if (l.command == commandId)
            return l.label;
    return -1;
}

CString MenuItemText(int labelIndex, const CString& selectedFriendName)
{
    CString label = MenuLabelText(labelIndex);
    // The name follows the label in reading order, which is to its left in display order.
    if (labelIndex == MENU_LABEL_SHOW_PROFILE && !selectedFriendName.IsEmpty())
        label = selectedFriendName + " " + label;
    const CString& shortcut = MenuShortcutText(labelIndex);
    if (shortcut.IsEmpty())
        return label;
    return shortcut + "\t" + label;
}
