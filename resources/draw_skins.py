#!/usr/bin/env python3
"""Draws the skin bitmaps and cursors of the client as 24-bit BMP files.

Only the standard library is used, so the pictures come out the same on every machine:
    python3 resources/draw_skins.py [--out DIR]      (default: resources/ beside this script)

Message box (317 x 190, three sets of background / hover / pressed):
    224 225 226  two buttons    (first 6 at 158..211, second 7 at 105..158)
    227 228 229  one button     (6 at 131..184)
    230 231 232  three buttons  (6 at 184..237, 7 at 131..184, 10 at 78..131)
The close box sits at (288,12)-(303,26) in every set; buttons span y 152..178.
Cursor 219: the hand shown over skin buttons (32 x 32, magenta is transparent).
Pickers: 223 the colour grid (129 x 129, the 16 chat colours in cells of 32 x 32 on a pitch
of 31 from (2, 2)), 363 the emoticons (72 x 72, cells of 18 x 18), one face per code.
"""

import argparse
import os
import struct

MAGENTA = (255, 0, 255)


class Canvas:
    def __init__(self, w, h, color=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[color] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, l, t, r, b, c):
        for y in range(max(t, 0), min(b, self.h)):
            row = self.px[y]
            for x in range(max(l, 0), min(r, self.w)):
                row[x] = c

    def vgradient(self, l, t, r, b, c0, c1):
        n = max(b - t, 1)
        for i, y in enumerate(range(t, b)):
            c = tuple((c0[k] * (n - i) + c1[k] * i) // n for k in range(3))
            self.fill(l, y, r, y + 1, c)

    def frame(self, l, t, r, b, c):
        self.fill(l, t, r, t + 1, c)
        self.fill(l, b - 1, r, b, c)
        self.fill(l, t, l + 1, b, c)
        self.fill(r - 1, t, r, b, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for oy in range(width):
                for ox in range(width):
                    self.put(x0 + ox, y0 + oy, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def save_bmp(self, path):
        stride = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):  # bottom-up rows
            row = bytearray()
            for (r, g, b) in self.px[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            data += row
        header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


# Colours of the message box skin.
FRAME = (0x5A, 0x73, 0x5D)
TITLE_TOP, TITLE_BOTTOM = (0x7E, 0x9C, 0x80), (0x4F, 0x6B, 0x52)
BODY_TOP, BODY_BOTTOM = (0xE8, 0xEE, 0xE6), (0xC9, 0xD4, 0xC6)
PANEL, PANEL_EDGE = (0xF7, 0xF9, 0xF5), (0xA9, 0xB8, 0xA6)
LOOKS = {
    # face top, face bottom, edge, mark colour, mark offset
    "normal": ((0xF4, 0xF6, 0xF2), (0xC2, 0xCE, 0xBF), (0x5A, 0x73, 0x5D), (0x3A, 0x50, 0x3C), 0),
    "hover": ((0xFF, 0xFB, 0xE0), (0xF2, 0xD8, 0x8A), (0xB0, 0x80, 0x20), (0x6A, 0x48, 0x08), 0),
    "pressed": ((0xA8, 0xB8, 0xA4), (0xD8, 0xE2, 0xD5), (0x33, 0x48, 0x35), (0x20, 0x30, 0x22), 1),
}
CLOSE = (288, 12, 303, 26)
BUTTON_ROWS = {
    "one": {6: (131, 152, 184, 178)},
    "two": {6: (158, 152, 211, 178), 7: (105, 152, 158, 178)},
    "three": {6: (184, 152, 237, 178), 7: (131, 152, 184, 178), 10: (78, 152, 131, 178)},
}
SETS = {  # bitmap ids: background, pressed, hover
    "two": (224, 225, 226),
    "one": (227, 228, 229),
    "three": (232, 231, 230),
}


def draw_mark(cv, command, l, t, r, b, color, shift):
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if command == 6:  # a check mark: yes / OK
        cv.line(cx - 7, cy, cx - 3, cy + 4, color, 2)
        cv.line(cx - 3, cy + 4, cx + 6, cy - 5, color, 2)
    elif command == 7:  # a cross: no
        cv.line(cx - 5, cy - 5, cx + 5, cy + 5, color, 2)
        cv.line(cx - 5, cy + 5, cx + 5, cy - 5, color, 2)
    elif command == 10:  # a ring: the third answer
        for x in range(-6, 7):
            for y in range(-6, 7):
                if 20 <= x * x + y * y <= 36:
                    cv.put(cx + x, cy + y, color)


def draw_button(cv, command, rect, look):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = LOOKS[look]
    # Neighbouring buttons share an edge column; each keeps a one-pixel gap inside its rectangle.
    cv.vgradient(l + 2, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l + 1, t, r, b, edge)
    draw_mark(cv, command, l + 1, t, r, b, mark, shift)


def draw_close(cv, look, rect=CLOSE):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = LOOKS[look]
    if look == "normal":
        top, bottom, edge, mark = (0xD8, 0x6A, 0x5A), (0xA8, 0x3A, 0x2C), (0x5A, 0x1A, 0x12), (0xFF, 0xFF, 0xFF)
    cv.vgradient(l, t, r, b, top, bottom)
    cv.frame(l, t, r, b, edge)
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    cv.line(cx - 3, cy - 3, cx + 3, cy + 3, mark)
    cv.line(cx - 3, cy + 3, cx + 3, cy - 3, mark)


def draw_skin_button(cv, kind, rect, look, draw_mark):
    """A button of a window's title bar or body: its face in `look`, the close box red while
    at rest, and its mark drawn by `draw_mark(cv, kind, l, t, r, b, colour, shift)`."""
    l, t, r, b = rect
    top, bottom, edge, mark, shift = LOOKS[look]
    if kind == "close" and look == "normal":
        top, bottom, edge, mark = (0xD8, 0x6A, 0x5A), (0xA8, 0x3A, 0x2C), (0x5A, 0x1A, 0x12), (0xFF, 0xFF, 0xFF)
    cv.vgradient(l + 1, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l, t, r, b, edge)
    draw_mark(cv, kind, l, t, r, b, mark, shift)


def draw_box(row, look):
    cv = Canvas(317, 190)
    cv.vgradient(0, 0, 317, 190, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, 317, 32, TITLE_TOP, TITLE_BOTTOM)
    # A speech bubble in the title bar: the messenger's sign.
    cv.fill(10, 9, 26, 20, (0xF7, 0xF9, 0xF5))
    cv.line(13, 20, 11, 24, (0xF7, 0xF9, 0xF5), 2)
    cv.frame(0, 0, 317, 190, FRAME)
    cv.fill(12, 36, 305, 145, PANEL)
    cv.frame(11, 35, 306, 146, PANEL_EDGE)
    draw_close(cv, look)
    for command, rect in BUTTON_ROWS[row].items():
        draw_button(cv, command, rect, look)
    return cv


HAND = [
    "......##........",
    ".....#oo#.......",
    ".....#oo#.......",
    ".....#oo#.......",
    ".....#oo#.......",
    ".....#oo###.....",
    ".....#oo#oo###..",
    ".....#oo#oo#oo##",
    "..##.#oo#oo#oo#o#",
    ".#oo##oooooooo#o#",
    ".#ooo#ooooooooooo#",
    "..#oo#oooooooooo#",
    "...#ooooooooooo#",
    "...#oooooooooo#.",
    "....#ooooooooo#.",
    ".....#oooooooo#.",
    ".....##########.",
]


def draw_hand():
    cv = Canvas(32, 32, MAGENTA)
    for y, row in enumerate(HAND):
        for x, ch in enumerate(row):
            if ch == "#":
                cv.put(x + 2, y + 1, (0, 0, 0))
            elif ch == "o":
                cv.put(x + 2, y + 1, (255, 255, 255))
    return cv


# The chat colours of the colour picker's cells, as the conversation view writes them into its
# HTML (#RRGGBB).
CHAT_COLORS = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
               0x868686, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]


def draw_color_grid():
    cv = Canvas(129, 129, (212, 208, 200))
    for i, ref in enumerate(CHAT_COLORS):
        l, t = 31 * (i % 4) + 2, 31 * (i // 4) + 2
        color = ((ref >> 16) & 0xFF, (ref >> 8) & 0xFF, ref & 0xFF)
        cv.frame(l + 2, t + 2, l + 30, t + 30, (128, 128, 128))
        cv.fill(l + 3, t + 3, l + 29, t + 29, color)
    return cv


# Each emoticon's eyes and mouth, cell by cell, for the codes
# :-^ :-) :-( :-* :-& :-% :-$ :-# :-@ :-! :-~ :-` :-- :-+ :-= :-?
FACES = ["up", "smile", "frown", "kiss", "tongue", "dizzy", "money", "sealed", "angry", "shout",
         "wave", "wink", "flat", "grin", "teeth", "what"]


def draw_face(cv, ox, oy, kind):
    yellow, black, red = (255, 214, 0), (0, 0, 0), (200, 0, 0)
    cx, cy = ox + 9, oy + 9
    for y in range(oy + 1, oy + 17):
        for x in range(ox + 1, ox + 17):
            d = (x - cx + 0.5) ** 2 + (y - cy + 0.5) ** 2
            if d <= 64:
                cv.put(x, y, yellow if d < 49 else black)
    eyes = {"dizzy": "x", "money": "$", "angry": "v", "wink": ";"}.get(kind, ".")
    for ex in (cx - 3, cx + 2):
        if eyes == "x":
            cv.line(ex - 1, cy - 4, ex + 1, cy - 2, black)
            cv.line(ex - 1, cy - 2, ex + 1, cy - 4, black)
        elif eyes == "$":
            cv.fill(ex, cy - 5, ex + 1, cy - 1, (0, 128, 0))
        elif eyes == "v":
            cv.line(ex - 1, cy - 5, ex + 1, cy - 3, black)
        elif eyes == ";" and ex > cx:
            cv.fill(ex - 1, cy - 3, ex + 2, cy - 2, black)
        else:
            cv.fill(ex, cy - 4, ex + 1, cy - 2, black)
    mouth = {
        "smile": [(cx - 4, cy + 2, cx, cy + 4), (cx, cy + 4, cx + 4, cy + 2)],
        "grin": [(cx - 4, cy + 2, cx, cy + 4), (cx, cy + 4, cx + 4, cy + 2), (cx - 4, cy + 2, cx + 4, cy + 2)],
        "wink": [(cx - 4, cy + 2, cx, cy + 4), (cx, cy + 4, cx + 4, cy + 2)],
        "money": [(cx - 4, cy + 2, cx, cy + 4), (cx, cy + 4, cx + 4, cy + 2)],
        "frown": [(cx - 4, cy + 4, cx, cy + 2), (cx, cy + 2, cx + 4, cy + 4)],
        "angry": [(cx - 4, cy + 4, cx, cy + 2), (cx, cy + 2, cx + 4, cy + 4)],
        "flat": [(cx - 3, cy + 3, cx + 3, cy + 3)],
        "sealed": [(cx - 4, cy + 3, cx + 4, cy + 3), (cx - 2, cy + 2, cx - 2, cy + 4), (cx + 2, cy + 2, cx + 2, cy + 4)],
        "wave": [(cx - 4, cy + 3, cx - 2, cy + 2), (cx - 2, cy + 2, cx, cy + 4), (cx, cy + 4, cx + 2, cy + 2),
                 (cx + 2, cy + 2, cx + 4, cy + 3)],
        "up": [(cx - 3, cy + 4, cx, cy + 2), (cx, cy + 2, cx + 3, cy + 4)],
        "teeth": [(cx - 4, cy + 2, cx + 4, cy + 2), (cx - 4, cy + 4, cx + 4, cy + 4)],
        "dizzy": [(cx - 2, cy + 3, cx + 2, cy + 3)],
        "what": [(cx - 2, cy + 3, cx + 3, cy + 2)],
    }.get(kind)
    if mouth:
        for x0, y0, x1, y1 in mouth:
            cv.line(x0, y0, x1, y1, black)
    elif kind == "kiss":
        cv.fill(cx - 1, cy + 2, cx + 2, cy + 5, red)
    elif kind == "tongue":
        cv.line(cx - 3, cy + 2, cx + 3, cy + 2, black)
        cv.fill(cx - 1, cy + 3, cx + 2, cy + 6, red)
    elif kind == "shout":
        cv.fill(cx - 2, cy + 1, cx + 2, cy + 5, black)


def draw_emotion_grid():
    cv = Canvas(72, 72, (255, 255, 255))
    for i, kind in enumerate(FACES):
        draw_face(cv, 18 * (i % 4), 18 * (i // 4), kind)
    return cv


def skin_saver(script_file):
    """The --out option every drawing script takes (default: the folder of `script_file`) and a
    function that saves a canvas there as skins/<id>.bmp."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.dirname(os.path.abspath(script_file)))
    out = ap.parse_args().out
    os.makedirs(os.path.join(out, "skins"), exist_ok=True)
    return lambda canvas, bitmap_id: canvas.save_bmp(os.path.join(out, "skins", "%d.bmp" % bitmap_id))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=here)
    out = ap.parse_args().out
    os.makedirs(os.path.join(out, "skins"), exist_ok=True)
    os.makedirs(os.path.join(out, "cursors"), exist_ok=True)
    for row, (bg, pressed, hover) in SETS.items():
        for bitmap_id, look in ((bg, "normal"), (pressed, "pressed"), (hover, "hover")):
            draw_box(row, look).save_bmp(os.path.join(out, "skins", "%d.bmp" % bitmap_id))
    draw_hand().save_bmp(os.path.join(out, "cursors", "219.bmp"))
    draw_color_grid().save_bmp(os.path.join(out, "skins", "223.bmp"))
    draw_emotion_grid().save_bmp(os.path.join(out, "skins", "363.bmp"))


if __name__ == "__main__":
    main()
