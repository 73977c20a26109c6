// The Persian labels of the main window's menus: two process-wide tables of 30 texts indexed
// alike, the label and the shortcut text shown before it, and which label each menu item
// shows. The texts are in the Persian font's code, in display order, as the menus draw them.
#pragma once

#include "platform/framework/cstring.h"
#include "platform/win/wintypes.h"

constexpr int MENU_LABEL_COUNT = 30;

// Label indexes that are not simply an item's own.
enum : int {
    MENU_LABEL_LOGIN_SIGNED_OUT = 6,
    MENU_LABEL_LOGIN_SIGNED_IN = 7,
    MENU_LABEL_SHOW_USERNAME = 18,
    MENU_LABEL_SHOW_NICKNAME = 19,  // Show username once the names are shown
    MENU_LABEL_SHOW_PROFILE = 24,   // the selected friend's name is appended
    MENU_LABEL_TRAY_SHOW = 26,
    MENU_LABEL_TRAY_SIGN_IN = 27,
    MENU_LABEL_TRAY_SIGN_OUT = 28,
    MENU_LABEL_TRAY_EXIT = 29,
};

// Entry `index` of the label table and of the shortcut table ("" outside 0-29).
const CString& MenuLabelText(int index);
const CString& MenuShortcutText(int index);

// The label index an item of menus 186, 184 and 329 is drawn with, -1 for an item without one.
// Login and the tray's sign-in item follow the sign-in state, Show username the name option.
int MenuLabelIndexOf(UINT commandId, bool signedIn, bool showUsername);

// What an owner-drawn item shows: the shortcut text, a tab and the label, or the label alone
// when it has no shortcut; label 24 ends with the selected friend's name.
CString MenuItemText(int labelIndex, const CString& selectedFriendName);
