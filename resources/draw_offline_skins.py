#!/usr/bin/env python3
"""Draws the skins of the offline messages window as 24-bit BMP files, with draw_skins.py's
canvas.

    python3 resources/draw_offline_skins.py [--out DIR]      (default: resources/ beside this script)

Offline messages window (381 x 301): 213 background (also the grayed look), 214 hover, 215
pressed. Title bar 0..30 with minimise (333,13)-(347,25) and close (349,13)-(363,25); OK
(340,269)-(368,296). The view sits in (12,34)-(368,262), on the window's own colour
RGB(200, 213, 202).
"""


from draw_skins import Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, PANEL_EDGE, draw_skin_button, skin_saver

SIZE = (381, 301)
BUTTONS = [
    ("minimise", (333, 13, 347, 25)),
    ("close", (349, 13, 363, 25)),
    ("ok", (340, 269, 368, 296)),
]
SETS = {213: "normal", 214: "hover", 215: "pressed"}
VIEW = (12, 34, 368, 262)
BACK = (200, 213, 202)
PAPER = (0xFF, 0xFF, 0xFF)
ENVELOPE = (0xF7, 0xF9, 0xF5)
INK = (0x3A, 0x50, 0x3C)


def draw_mark(cv, kind, l, t, r, b, c, shift):
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if kind == "close":
        cv.line(cx - 3, cy - 3, cx + 3, cy + 3, c)
        cv.line(cx - 3, cy + 3, cx + 3, cy - 3, c)
    elif kind == "minimise":
        cv.fill(cx - 4, cy + 2, cx + 4, cy + 4, c)
    elif kind == "ok":  # a tick
        cv.line(cx - 7, cy, cx - 2, cy + 5, c, 2)
        cv.line(cx - 2, cy + 5, cx + 7, cy - 5, c, 2)


def draw_window(look):
    w, h = SIZE
    cv = Canvas(w, h, BACK)
    cv.vgradient(0, 0, w, 30, TITLE_TOP, TITLE_BOTTOM)
    # An envelope in the title bar: messages that waited for the user.
    cv.fill(10, 8, 30, 22, ENVELOPE)
    cv.frame(10, 8, 30, 22, INK)
    cv.line(10, 8, 20, 16, INK)
    cv.line(30, 8, 20, 16, INK)
    cv.frame(0, 0, w, h, FRAME)
    l, t, r, b = VIEW
    cv.fill(l, t, r, b, PAPER)
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for kind, rect in BUTTONS:
        draw_skin_button(cv, kind, rect, look, draw_mark)
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in SETS.items():
        save(draw_window(look), bitmap_id)


if __name__ == "__main__":
    main()
