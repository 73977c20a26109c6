#!/usr/bin/env python3
"""Draws the skins of the about box and the add-friend box as 24-bit BMP files, with
draw_skins.py's canvas.

    python3 resources/draw_small_dialogs.py [--out DIR]   (default: resources/ beside this script)

About box (316 x 250): 157 serves as background, hover, pressed and grayed look alike. Close box
(288,12)-(303,27); the panel (8,31)-(308,241) holds the messenger's sign in its upper part and
the product, version and credit lines that the box draws below it (from y 132).
Add-friend box (316 x 252): 158 background, 160 hover, 159 pressed. Close box (287,11)-(304,27),
Cancel (241,152)-(272,180), OK (272,152)-(301,180); the panel (6,26)-(309,246). The user name
field (edit 1008) lies at (36,96)-(270,116) on the fields' panel, a person with a plus at its
right; the box writes its prompt above the field (y 64-88).
"""

from draw_skins import draw_close, Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL, PANEL_EDGE, LOOKS, skin_saver
from draw_login_skins import disc, draw_person, draw_ok, draw_cancel, draw_face, INK, FIELDS_PANEL
import draw_login_skins

ABOUT_SIZE = (316, 250)
ABOUT_CLOSE = (288, 12, 303, 27)
ABOUT_PANEL = (8, 31, 308, 241)

FRIEND_SIZE = (316, 252)
FRIEND_CLOSE = (287, 11, 304, 27)
FRIEND_CANCEL = (241, 152, 272, 180)
FRIEND_OK = (272, 152, 301, 180)
FRIEND_PANEL = (6, 26, 309, 246)
FRIEND_FIELD = (36, 96, 270, 116)


def window(size, panel):
    w, h = size
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, panel[1], TITLE_TOP, TITLE_BOTTOM)
    # The messenger's sign in the title bar: a speech bubble.
    cv.fill(12, 8, 28, 19, PANEL)
    cv.line(15, 19, 13, 23, PANEL, 2)
    cv.frame(0, 0, w, h, FRAME)
    l, t, r, b = panel
    cv.fill(l, t, r, b, PANEL)
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    return cv


def draw_about():
    cv = window(ABOUT_SIZE, ABOUT_PANEL)
    # The sign, large: a bubble with three dots, on a disc.
    cx, cy = 158, 78
    disc(cv, cx, cy, 38, (0x4F, 0x6B, 0x52))
    disc(cv, cx, cy, 35, (0x7E, 0x9C, 0x80))
    cv.fill(cx - 22, cy - 16, cx + 23, cy + 12, PANEL)
    cv.line(cx - 12, cy + 12, cx - 18, cy + 22, PANEL, 3)
    for dx in (-12, 0, 12):
        disc(cv, cx + dx, cy - 2, 3.5, (0x3E, 0x8E, 0x48))
    # A rule between the sign and the lines of text.
    cv.fill(40, 124, 276, 125, PANEL_EDGE)
    draw_close(cv, "normal", ABOUT_CLOSE)
    return cv


def draw_plus(cv, cx, cy, color):
    cv.fill(cx - 4, cy - 1, cx + 5, cy + 1, color)
    cv.fill(cx - 1, cy - 4, cx + 1, cy + 5, color)


def draw_friend(look):
    cv = window(FRIEND_SIZE, FRIEND_PANEL)
    cv.fill(14, 56, 302, 132, FIELDS_PANEL)
    cv.frame(13, 55, 303, 133, PANEL_EDGE)
    l, t, r, b = FRIEND_FIELD
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    cy = (t + b) // 2
    draw_person(cv, r + 14, cy, INK)
    draw_plus(cv, r + 24, cy - 6, (0x3E, 0x8E, 0x48))
    draw_close(cv, look, FRIEND_CLOSE)
    # The login box's OK and Cancel faces, at this box's places.
    draw_login_skins.OK, draw_login_skins.CANCEL = FRIEND_OK, FRIEND_CANCEL
    draw_ok(cv, look)
    draw_cancel(cv, look)
    return cv


def main():
    save = skin_saver(__file__)
    save(draw_about(), 157)
    for bitmap_id, look in ((158, "normal"), (159, "pressed"), (160, "hover")):
        save(draw_friend(look), bitmap_id)


if __name__ == "__main__":
    main()
