// How the main window's owner-drawn menu items are measured and drawn: the Persian label at the
// right, its shortcut text at the left, in the Persian font the menus use.
#pragma once

#include "platform/controls/controls.h"
#include "platform/framework/cstring.h"

// The item's size for `text` (MenuItemText: shortcut, tab, label): the system menu height, and
// the text's width in `font` with 5 pixels to spare.
void MeasureMenuLabel(MEASUREITEMSTRUCT* item, const CString& text, HFONT font);

// Draws the item: highlighted when selected, embossed when greyed (the text once in white one
// pixel down and right, then in the grey text colour), the label bold for the default item.
void DrawMenuLabel(const DRAWITEMSTRUCT* item, const CString& text, HFONT font);
