#!/usr/bin/env python3
"""Draws the skins of the two page windows as 24-bit BMP files, with draw_skins.py's canvas.

    python3 resources/draw_page_skins.py [--out DIR]      (default: resources/ beside this script)

Help window (template 106) on 220, start page (template 196) on 195, both 605 x 440 with the
background look only: minimise (563,12)-(578,26) and close (578,12)-(593,26) in the title bar.
The page view (controls 1025 and 1029) lies in the frame (12,38)-(593,428), which the window
makes; a sign at the title's left tells the two apart (a question mark, a folded newspaper).
"""


from draw_skins import Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL_EDGE, LOOKS, skin_saver

SIZE = (605, 440)
BUTTONS = [("minimise", (563, 12, 578, 26)), ("close", (578, 12, 593, 26))]
VIEW = (12, 38, 593, 428)
INK = (0xF7, 0xF9, 0xF5)
PAPER = (0xFF, 0xFF, 0xFF)
ACCENT = (0x2F, 0x5A, 0x35)


def draw_button(cv, kind, rect):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = LOOKS["normal"]
    if kind == "close":
        top, bottom, edge, mark = (0xD8, 0x6A, 0x5A), (0xA8, 0x3A, 0x2C), (0x5A, 0x1A, 0x12), (0xFF, 0xFF, 0xFF)
    cv.vgradient(l + 1, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l, t, r, b, edge)
    cx, cy = (l + r) // 2, (t + b) // 2
    if kind == "close":
        cv.line(cx - 3, cy - 3, cx + 3, cy + 3, mark)
        cv.line(cx - 3, cy + 3, cx + 3, cy - 3, mark)
    else:
        cv.fill(cx - 4, cy + 2, cx + 4, cy + 4, mark)


def draw_question(cv, l, t):
    """A round sign with a question mark, 16 x 16."""
    cv.fill(l + 2, t, l + 14, t + 16, INK)
    cv.fill(l, t + 2, l + 16, t + 14, INK)
    c = ACCENT
    cv.fill(l + 5, t + 3, l + 11, t + 5, c)
    cv.fill(l + 10, t + 4, l + 12, t + 8, c)
    cv.fill(l + 7, t + 7, l + 11, t + 9, c)
    cv.fill(l + 7, t + 8, l + 9, t + 11, c)
    cv.fill(l + 7, t + 12, l + 9, t + 14, c)


def draw_newspaper(cv, l, t):
    """A folded newspaper, 20 x 16: a headline bar and columns of lines."""
    cv.fill(l, t, l + 20, t + 16, PAPER)
    cv.frame(l, t, l + 20, t + 16, ACCENT)
    cv.fill(l + 3, t + 3, l + 17, t + 5, ACCENT)
    for y in (t + 8, t + 10, t + 12):
        cv.line(l + 3, y, l + 9, y, ACCENT)
        cv.line(l + 11, y, l + 17, y, ACCENT)


def draw_window(sign):
    w, h = SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, 36, TITLE_TOP, TITLE_BOTTOM)
    # The messenger's sign in the title bar, and the window's own beside it.
    cv.fill(10, 9, 26, 20, INK)
    cv.line(13, 20, 11, 24, INK, 2)
    sign(cv, 34, 10)
    cv.frame(0, 0, w, h, FRAME)
    l, t, r, b = VIEW
    cv.fill(l, t, r, b, PAPER)
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for kind, rect in BUTTONS:
        draw_button(cv, kind, rect)
    return cv


def main():
    save = skin_saver(__file__)
    save(draw_window(draw_question), 220)
    save(draw_window(draw_newspaper), 195)


if __name__ == "__main__":
    main()
