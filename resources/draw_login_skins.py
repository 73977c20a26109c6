#!/usr/bin/env python3
"""Draws the skins of the sign-in windows as 24-bit BMP files, with draw_skins.py's canvas.

    python3 resources/draw_login_skins.py [--out DIR]      (default: resources/ beside this script)

Login dialog (322 x 190): 166 background, 168 hover, 167 pressed (a checked toggle shows its
pressed look). Close box (290,12)-(306,28); remember toggle (52,157)-(193,172); Cancel
(248,151)-(276,178); OK (279,151)-(308,178). The fields sit on the panel right to left: an icon
at the right, then the user name (y 50), password (y 82) and server list (y 114).
Sign-in panel (100 x 100): 241-263, 268, 265, 266, 267, 264 the 28 frames of the ring in the
order the panel plays them; 218 the still picture at rest, the button to sign in again.
"""

import math

from draw_skins import draw_close as draw_close_at, Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL_EDGE, LOOKS, skin_saver

LOGIN_SIZE = (322, 190)
CLOSE = (290, 12, 306, 28)
REMEMBER = (52, 157, 193, 172)
CANCEL = (248, 151, 276, 178)
OK = (279, 151, 308, 178)
# Rows of the fields: (top, bottom) of the control and its icon.
FIELD_ROWS = {"user": (50, 70), "password": (82, 102), "server": (114, 134)}
ICON_X = 276
INK = (0x3A, 0x50, 0x3C)
# The panel behind the fields has the colour the dialog gives its controls, RGB(199, 203, 209).
FIELDS_PANEL = (199, 203, 209)

PANEL_SIZE = 100
# Bitmap of each frame, by frame index (the ring is 0-27, 28 the still picture).
FRAME_BITMAPS = list(range(241, 264)) + [268, 265, 266, 267, 264, 218]


def disc(cv, cx, cy, r, color):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                cv.put(x, y, color)


def ring(cv, cx, cy, r0, r1, color):
    for y in range(int(cy - r1) - 1, int(cy + r1) + 2):
        for x in range(int(cx - r1) - 1, int(cx + r1) + 2):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if r0 * r0 <= d <= r1 * r1:
                cv.put(x, y, color)


def draw_person(cv, cx, cy, color, scale=1.0):
    disc(cv, cx, cy - 4 * scale, 3.5 * scale, color)
    for y in range(int(cy + 1 * scale), int(cy + 8 * scale)):
        half = (y - cy) * 0.9 + 2 * scale
        cv.fill(int(cx - half), y, int(cx + half) + 1, y + 1, color)


def draw_key(cv, cx, cy, color):
    ring(cv, cx - 4, cy, 2, 4, color)
    cv.fill(int(cx), int(cy), int(cx + 8), int(cy + 2), color)
    cv.fill(int(cx + 5), int(cy + 2), int(cx + 7), int(cy + 5), color)


def draw_globe(cv, cx, cy, color):
    ring(cv, cx, cy, 6, 7, color)
    cv.fill(int(cx - 6), int(cy), int(cx + 7), int(cy + 1), color)
    cv.fill(int(cx), int(cy - 6), int(cx + 1), int(cy + 7), color)
    for y in range(-6, 7):
        x = round(3.2 * math.sqrt(max(0.0, 1 - (y / 6.5) ** 2)))
        cv.put(int(cx - x), int(cy + y), color)
        cv.put(int(cx + x), int(cy + y), color)


def draw_face(cv, rect, look):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = LOOKS[look]
    cv.vgradient(l + 1, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l, t, r, b, edge)
    return mark, shift


def draw_ok(cv, look):
    mark, shift = draw_face(cv, OK, look)
    cx, cy = (OK[0] + OK[2]) // 2 + shift, (OK[1] + OK[3]) // 2 + shift
    cv.line(cx - 7, cy, cx - 3, cy + 4, mark, 2)
    cv.line(cx - 3, cy + 4, cx + 5, cy - 5, mark, 2)


def draw_cancel(cv, look):
    mark, shift = draw_face(cv, CANCEL, look)
    cx, cy = (CANCEL[0] + CANCEL[2]) // 2 + shift, (CANCEL[1] + CANCEL[3]) // 2 + shift
    cv.line(cx - 5, cy - 5, cx + 5, cy + 5, mark, 2)
    cv.line(cx - 5, cy + 5, cx + 5, cy - 5, mark, 2)


def draw_remember(cv, look):
    # A check box at the right end (where a right-to-left reader starts) and a person with a
    # key: "remember who I am". The pressed look is the checked box.
    l, t, r, b = REMEMBER
    top, bottom, edge, mark, shift = LOOKS[look]
    if look == "hover":
        cv.fill(l, t, r, b, (0xFF, 0xFB, 0xE0))
        cv.frame(l, t, r, b, (0xB0, 0x80, 0x20))
    box = (r - 15, t + 1, r - 2, b - 1)
    cv.fill(box[0], box[1], box[2], box[3], (0xFF, 0xFF, 0xFF))
    cv.frame(box[0], box[1], box[2], box[3], edge if look != "normal" else FRAME)
    if look == "pressed":
        cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        cv.line(cx - 4, cy, cx - 1, cy + 3, mark, 2)
        cv.line(cx - 1, cy + 3, cx + 4, cy - 3, mark, 2)
    draw_person(cv, r - 30, t + 7, INK, 0.8)
    draw_key(cv, r - 46, t + 7, INK)
    # Dots standing for the words of the label, right to left.
    for x in range(l + 8, r - 58, 6):
        cv.fill(x, t + 9, x + 4, t + 11, (0x80, 0x90, 0x82))


def draw_login(look):
    w, h = LOGIN_SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, 32, TITLE_TOP, TITLE_BOTTOM)
    # The messenger's sign in the title bar, inside its no-drag square.
    cv.fill(15, 12, 30, 22, (0xF7, 0xF9, 0xF5))
    cv.line(18, 22, 16, 26, (0xF7, 0xF9, 0xF5), 2)
    draw_person(cv, 22.5, 18, TITLE_BOTTOM, 0.6)
    cv.frame(0, 0, w, h, FRAME)
    cv.fill(12, 40, 310, 146, FIELDS_PANEL)
    cv.frame(11, 39, 311, 147, PANEL_EDGE)
    for name, (t, b) in FIELD_ROWS.items():
        # The field's frame behind the control (one pixel around it) and its icon.
        cv.frame(35, t - 1, 271, b + 1, PANEL_EDGE)
        cy = (t + b) // 2
        if name == "user":
            draw_person(cv, ICON_X + 14, cy, INK)
        elif name == "password":
            draw_key(cv, ICON_X + 14, cy, INK)
        else:
            draw_globe(cv, ICON_X + 14, cy, INK)
    draw_close_at(cv, look, CLOSE)
    draw_remember(cv, look)
    draw_cancel(cv, look)
    draw_ok(cv, look)
    return cv


PANEL_BACK = (0xF7, 0xF9, 0xF5)
DOT_DIM = (0xD0, 0xD8, 0xCE)
DOT_LIT = (0x3E, 0x8E, 0x48)


def mix(a, b, k):
    return tuple(round(a[i] * (1 - k) + b[i] * k) for i in range(3))


def draw_ring_frame(i):
    """Frame i of 28: a ring of 28 dots with a lit head at dot i and a fading tail behind it."""
    cv = Canvas(PANEL_SIZE, PANEL_SIZE, PANEL_BACK)
    c = PANEL_SIZE / 2 - 0.5
    for d in range(28):
        a = 2 * math.pi * d / 28 - math.pi / 2
        behind = (i - d) % 28
        k = max(0.0, 1 - behind / 8)
        disc(cv, c + 36 * math.cos(a), c + 36 * math.sin(a), 3.0 + 1.5 * k, mix(DOT_DIM, DOT_LIT, k))
    draw_person(cv, c, c, mix(DOT_DIM, DOT_LIT, 0.6), 2.0)
    return cv


def draw_still():
    """The picture at rest: a round button with a person and an arrow into it (sign in)."""
    cv = Canvas(PANEL_SIZE, PANEL_SIZE, PANEL_BACK)
    c = PANEL_SIZE / 2 - 0.5
    disc(cv, c, c, 40, (0x4F, 0x6B, 0x52))
    disc(cv, c, c, 37, (0x7E, 0x9C, 0x80))
    disc(cv, c, c, 34, (0xE8, 0xEE, 0xE6))
    draw_person(cv, c + 6, c, DOT_LIT, 2.0)
    cv.fill(int(c - 26), int(c - 1), int(c - 8), int(c + 3), FRAME)
    for k in range(7):
        cv.fill(int(c - 12 + k), int(c + 1 - 7 + k), int(c - 11 + k), int(c + 1 + 7 - k), FRAME)
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in ((166, "normal"), (167, "pressed"), (168, "hover")):
        save(draw_login(look), bitmap_id)
    for frame, bitmap_id in enumerate(FRAME_BITMAPS):
        cv = draw_ring_frame(frame) if frame < 28 else draw_still()
        save(cv, bitmap_id)


if __name__ == "__main__":
    main()
