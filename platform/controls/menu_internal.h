// What the popup menu's window and loop (popup_menu.cpp) need of the menus' state (menu.cpp).
#pragma once

#include "platform/controls/menu.h"

#include <optional>
#include <string>
#include <vector>

namespace velor::controls::detail {

// One item of a menu (the menus' own record, and the copy a shown popup works from).
struct MenuItem {
    UINT id = 0;
    UINT flags = 0;
    std::string text;
    HMENU popup = nullptr;
    ULONG_PTR data = 0;  // an owner-drawn item's data
};

// A copy of the menu's items and background brush, so that a menu changed or destroyed while
// it is shown harms nothing. False for no such menu.
bool CopyMenu(HMENU menu, std::vector<MenuItem>* items, HBRUSH* background);

// The scripted answer for the next popup, if a test queued one.
std::optional<UINT> TakeScriptedAnswer();
std::function<UINT(const ShownPopupMenu&)> UnscriptedHandler();
// Keeps the record of a shown popup (bounded).
void RecordShown(const ShownPopupMenu& shown);

}  // namespace velor::controls::detail
