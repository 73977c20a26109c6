#!/usr/bin/env python3
"""Draws the skins of the private conversation window as 24-bit BMP files, with draw_skins.py's
canvas.

    python3 resources/draw_conversation_skins.py [--out DIR]   (default: resources/ beside this script)

Private conversation window (450 x 460): 179 background, 165 hover, 181 pressed, 164 grayed.
Title bar 0..32 with the caption (71,13)-(329,29), minimise (400,10)-(416,26) and close
(420,10)-(436,26). Link buttons on y 38..62: voice 410, file 378, webcam 346, rooms 314, record
conversation 282, record voice 250 (28 wide each). The view sits in (12,68)-(438,300). Format row
on y 306..330: Persian 410, English 378, colour 346, emoticon 314, the face and size lists at the
left. Inputs (12,336)-(312,400), quick replies (318,336)-(438,426). Bottom row on y 404..426:
push to talk (12..150) with its two level meters, talk lock (154..178), Send (190..270); the
keyboard indicator (280,410)-(296,421); the typing notice's line (13,432)-(436,447).
282: the keyboard indicator, 32 x 11: the Latin layout left, the Persian layout right.
"""


from draw_skins import Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL, PANEL_EDGE, LOOKS, skin_saver

SIZE = (450, 460)
CLOSE = (420, 10, 436, 26)
MINIMIZE = (400, 10, 416, 26)
BUTTONS = {
    "voice": (410, 38, 438, 62),
    "file": (378, 38, 406, 62),
    "webcam": (346, 38, 374, 62),
    "rooms": (314, 38, 342, 62),
    "record": (282, 38, 310, 62),
    "record_voice": (250, 38, 278, 62),
    "persian": (410, 306, 438, 330),
    "english": (378, 306, 406, 330),
    "colour": (346, 306, 374, 330),
    "emoticon": (314, 306, 342, 330),
    "talk": (12, 404, 150, 426),
    "lock": (154, 404, 178, 426),
    "send": (190, 404, 270, 426),
}
VIEW = (12, 68, 438, 300)
INPUT = (12, 336, 312, 400)
REPLIES = (318, 336, 438, 426)
COMBOS = [(12, 306, 132, 326), (136, 306, 186, 326)]
MIC_METER = (18, 408, 146, 413)
SPEAKER_METER = (18, 417, 146, 422)
TYPING_LINE = (13, 432, 436, 447)
GRAY = ((0xE4, 0xE4, 0xE0), (0xCC, 0xCC, 0xC8), (0xA0, 0xA0, 0x9C), (0xA8, 0xA8, 0xA4), 0)
# The window's own colour, RGB(218, 218, 210), behind the controls.
BACK = (218, 218, 210)


def disc(cv, cx, cy, r, color):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                cv.put(x, y, color)


def look_colours(look):
    return GRAY if look == "grayed" else LOOKS[look]


def draw_mark(cv, name, rect, color, shift):
    l, t, r, b = rect
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if name == "voice":  # a handset
        cv.line(cx - 7, cy - 4, cx + 7, cy - 4, color, 2)
        cv.fill(cx - 8, cy - 4, cx - 4, cy + 4, color)
        cv.fill(cx + 4, cy - 4, cx + 8, cy + 4, color)
    elif name == "file":  # a sheet with a folded corner
        cv.frame(cx - 5, cy - 7, cx + 5, cy + 8, color)
        cv.line(cx + 1, cy - 7, cx + 4, cy - 4, color)
        for y in (cy - 2, cy + 1, cy + 4):
            cv.fill(cx - 3, y, cx + 3, y + 1, color)
    elif name == "webcam":  # a lens
        disc(cv, cx, cy, 7, color)
        disc(cv, cx, cy, 4, (0xF4, 0xF6, 0xF2))
        disc(cv, cx, cy, 2, color)
    elif name == "rooms":  # three heads
        for dx in (-6, 0, 6):
            disc(cv, cx + dx, cy - 3, 2.5, color)
            cv.fill(cx + dx - 3, cy + 1, cx + dx + 4, cy + 6, color)
    elif name == "record":  # a disk
        cv.frame(cx - 7, cy - 7, cx + 8, cy + 8, color)
        cv.fill(cx - 4, cy - 7, cx + 4, cy - 2, color)
        cv.fill(cx - 4, cy + 2, cx + 5, cy + 8, color)
    elif name == "record_voice":  # a red dot
        disc(cv, cx, cy, 6, (0xC0, 0x20, 0x20) if color != GRAY[3] else color)
    elif name == "persian":  # a sign like the letter ف
        disc(cv, cx + 3, cy - 2, 3, color)
        cv.line(cx - 7, cy + 4, cx + 6, cy + 4, color, 2)
        cv.line(cx - 7, cy + 4, cx - 7, cy, color, 2)
        cv.fill(cx + 2, cy - 9, cx + 4, cy - 7, color)
    elif name == "english":  # an E
        cv.fill(cx - 5, cy - 7, cx - 2, cy + 8, color)
        for y in (cy - 7, cy, cy + 6):
            cv.fill(cx - 5, y, cx + 6, y + 2, color)
    elif name == "colour":  # four colour squares
        for (dx, dy, c) in ((-7, -7, (0xC0, 0x20, 0x20)), (0, -7, (0x20, 0x80, 0x20)),
                            (-7, 0, (0x20, 0x40, 0xC0)), (0, 0, (0xD0, 0xA0, 0x10))):
            cv.fill(cx + dx, cy + dy, cx + dx + 7, cy + dy + 7, c if color != GRAY[3] else color)
    elif name == "emoticon":  # a smiling face
        disc(cv, cx, cy, 8, (0xF0, 0xC8, 0x30) if color != GRAY[3] else color)
        cv.fill(cx - 4, cy - 3, cx - 2, cy - 1, color)
        cv.fill(cx + 2, cy - 3, cx + 4, cy - 1, color)
        cv.line(cx - 4, cy + 3, cx - 1, cy + 5, color)
        cv.line(cx - 1, cy + 5, cx + 4, cy + 2, color)
    elif name == "lock":  # a padlock
        cv.frame(cx - 4, cy - 8, cx + 5, cy, color)
        cv.fill(cx - 6, cy - 2, cx + 7, cy + 7, color)
    elif name == "send":  # an arrow pointing left, the way the text goes
        cv.fill(cx - 10, cy - 1, cx + 14, cy + 2, color)
        for k in range(8):
            cv.fill(cx - 14 + k, cy - k, cx - 13 + k, cy + k + 1, color)


def draw_meters(cv, look):
    # The meters' empty and lit looks: the window cuts the lit part from the pressed skin.
    for (l, t, r, b) in (MIC_METER, SPEAKER_METER):
        if look == "pressed":
            cv.vgradient(l, t, r, b, (0x7C, 0xD0, 0x60), (0x2E, 0x8A, 0x30))
        else:
            cv.fill(l, t, r, b, (0xF2, 0xF4, 0xF0))
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)


def draw_button(cv, name, look):
    l, t, r, b = BUTTONS[name]
    top, bottom, edge, mark, shift = look_colours(look)
    cv.vgradient(l + 1, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l, t, r, b, edge)
    if name == "talk":
        draw_meters(cv, look)
    else:
        draw_mark(cv, name, BUTTONS[name], mark, shift)


def draw_title_box(cv, rect, look, kind):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = look_colours(look)
    if look == "normal":
        cv.frame(l, t, r, b, (0xF7, 0xF9, 0xF5))
        mark = (0xF7, 0xF9, 0xF5)
    else:
        cv.vgradient(l + 1, t + 1, r - 1, b - 1, top, bottom)
        cv.frame(l, t, r, b, edge)
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if kind == "close":
        cv.line(cx - 4, cy - 4, cx + 3, cy + 3, mark, 2)
        cv.line(cx - 4, cy + 3, cx + 3, cy - 4, mark, 2)
    else:
        cv.fill(cx - 4, cy + 2, cx + 5, cy + 4, mark)


def draw_window(look):
    w, h = SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.fill(6, 34, w - 6, h - 6, BACK)
    cv.vgradient(0, 0, w, 32, TITLE_TOP, TITLE_BOTTOM)
    # The messenger's sign left of the caption.
    disc(cv, 28, 16, 9, (0xF7, 0xF9, 0xF5))
    disc(cv, 28, 13, 3, TITLE_BOTTOM)
    cv.fill(23, 17, 34, 22, TITLE_BOTTOM)
    cv.frame(0, 0, w, h, FRAME)
    # Frames one pixel around the controls, and the panels the skin keeps for them.
    for (l, t, r, b) in (VIEW, INPUT, REPLIES):
        cv.fill(l, t, r, b, PANEL)
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for (l, t, r, b) in COMBOS:
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    cv.fill(TYPING_LINE[0], TYPING_LINE[3], TYPING_LINE[2], TYPING_LINE[3] + 1, PANEL_EDGE)
    for name in BUTTONS:
        draw_button(cv, name, look)
    if look != "grayed":
        draw_title_box(cv, MINIMIZE, look, "minimize")
        draw_title_box(cv, CLOSE, look, "close")
    else:
        draw_title_box(cv, MINIMIZE, "normal", "minimize")
        draw_title_box(cv, CLOSE, "normal", "close")
    return cv


# 5 x 7 letters for the keyboard indicator.
GLYPHS = {
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
}


def draw_keyboard_indicator():
    cv = Canvas(32, 11, (0xF7, 0xF9, 0xF5))
    for half, (text, back) in enumerate((("EN", (0x2E, 0x5E, 0xA8)), ("FA", (0x2E, 0x8A, 0x30)))):
        ox = half * 16
        cv.fill(ox, 0, ox + 16, 11, back)
        for i, letter in enumerate(text):
            for y, row in enumerate(GLYPHS[letter]):
                for x, bit in enumerate(row):
                    if bit == "#":
                        cv.put(ox + 2 + i * 6 + x, 2 + y, (0xFF, 0xFF, 0xFF))
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in ((179, "normal"), (165, "hover"), (181, "pressed"), (164, "grayed")):
        save(draw_window(look), bitmap_id)
    save(draw_keyboard_indicator(), 282)


if __name__ == "__main__":
    main()
