#!/usr/bin/env python3
"""Draws the skins of the file transfer progress window as 24-bit BMP files, with draw_skins.py's
canvas.

    python3 resources/draw_file_skins.py [--out DIR]      (default: resources/ beside this script)

Progress window (317 x 190): 237 background, 235 hover, 236 pressed. Close box (291,12)-(306,26),
minimise (275,12)-(291,26), cancel (280,150)-(307,178). The two bars (current file, whole list)
lie on the panel at the left, the direction picture at (188,57), the current path below them in
(32,96)-(287,182).
238: the direction pictures, 105 wide: receiving in rows 12..40, sending in rows 40..68.
"""


from draw_skins import Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL, PANEL_EDGE, draw_skin_button, skin_saver

SIZE = (317, 190)
BUTTONS = [
    ("close", (291, 12, 306, 26)),
    ("minimise", (275, 12, 291, 26)),
    ("cancel", (280, 150, 307, 178)),
]
SETS = {237: "normal", 235: "hover", 236: "pressed"}
# Where the window's controls sit (the template places them on these frames).
BAR_FRAMES = [(31, 59, 177, 73), (31, 77, 177, 91)]
PICTURE_FRAME = (186, 55, 295, 87)
TEXT_PANEL = (28, 94, 278, 184)

INK = (0x4F, 0x6B, 0x52)
ACCENT = (0xB0, 0x80, 0x20)
PAPER = (0xFF, 0xFF, 0xFF)


def draw_mark(cv, kind, l, t, r, b, c, shift):
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if kind in ("close", "cancel"):
        size = 3 if kind == "close" else 6
        width = 1 if kind == "close" else 2
        cv.line(cx - size, cy - size, cx + size, cy + size, c, width)
        cv.line(cx - size, cy + size, cx + size, cy - size, c, width)
    elif kind == "minimise":
        cv.fill(cx - 4, cy + 2, cx + 4, cy + 4, c)


def draw_window(look):
    w, h = SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, 36, TITLE_TOP, TITLE_BOTTOM)
    # The messenger's sign in the title bar, and a small page beside it: the file window.
    cv.fill(10, 9, 26, 20, (0xF7, 0xF9, 0xF5))
    cv.line(13, 20, 11, 24, (0xF7, 0xF9, 0xF5), 2)
    cv.fill(32, 8, 42, 22, (0xF7, 0xF9, 0xF5))
    cv.frame(32, 8, 42, 22, (0x3A, 0x50, 0x3C))
    cv.frame(0, 0, w, h, FRAME)
    for (l, t, r, b) in BAR_FRAMES + [PICTURE_FRAME, TEXT_PANEL]:
        cv.fill(l, t, r, b, PANEL)
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for kind, rect in BUTTONS:
        draw_skin_button(cv, kind, rect, look, draw_mark)
    return cv


def draw_page(cv, l, t):
    """A sheet of paper 14 x 18 with three lines of writing."""
    cv.fill(l, t, l + 14, t + 18, PAPER)
    cv.frame(l, t, l + 14, t + 18, INK)
    for y in (t + 5, t + 9, t + 13):
        cv.line(l + 3, y, l + 10, y, INK)


def draw_arrow(cv, l, r, y, pointing_right):
    cv.fill(l, y - 2, r, y + 2, ACCENT)
    tip = r + 6 if pointing_right else l - 6
    base = r if pointing_right else l
    step = 1 if pointing_right else -1
    for i in range(7):
        cv.line(base + i * step, y - 6 + i, base + i * step, y + 6 - i, ACCENT)
    return tip


def draw_directions():
    cv = Canvas(105, 70, PANEL)
    # Receiving (rows 12..40): a page coming from the far side into the folder on the right.
    draw_page(cv, 8, 17)
    draw_arrow(cv, 28, 66, 26, True)
    cv.fill(80, 20, 98, 36, (0xE8, 0xC8, 0x70))
    cv.fill(80, 17, 88, 20, (0xE8, 0xC8, 0x70))
    cv.frame(80, 20, 98, 36, INK)
    # Sending (rows 40..68): a page of ours going away to the far side on the left.
    draw_page(cv, 83, 45)
    draw_arrow(cv, 30, 72, 54, False)
    for x in range(6, 20):  # the far side: a small screen
        cv.line(x, 46, x, 60, (0xC9, 0xD4, 0xC6))
    cv.frame(5, 45, 21, 61, INK)
    cv.fill(10, 61, 16, 64, INK)
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in SETS.items():
        save(draw_window(look), bitmap_id)
    save(draw_directions(), 238)


if __name__ == "__main__":
    main()
