#!/usr/bin/env python3
"""Draws the main window's skins and pictures as 24-bit BMP files, with draw_skins.py's canvas.

    python3 resources/draw_main_skins.py [--out DIR]      (default: resources/ beside this script)

Main window (318 x 520): 169 background, 170 pressed, 171 grayed, 172 hover. Title bar y 0..40
with the minimise box (274,19)-(289,34) and the close box (289,19)-(304,34); the menu bar
(control 1016) at (9,42)-(309,62); the skin buttons Help (17,66)-(59,107), Rooms (60,66)-(102,107),
Send message (103,66)-(145,107) and Login (146,66)-(188,107); the own-status picture at
(263,67); the status selector (control 1071) at (159,112)-(309,134); the friends tree
(control 1000) at (9,140)-(309,511).
174 / 216: the own-status picture, signed in / signed out (40 x 40).
364: the status selector's images, four of 18 x 18 in a strip (available, busy, on the phone,
not at desk), magenta transparent.
"""


from draw_login_skins import disc, draw_person as person
from draw_skins import Canvas, MAGENTA, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL, PANEL_EDGE, LOOKS, skin_saver

MAIN_SIZE = (318, 520)
MINIMIZE = (274, 19, 289, 34)
CLOSE = (289, 19, 304, 34)
BUTTONS = {
    "help": (17, 66, 59, 107),
    "rooms": (60, 66, 102, 107),
    "send": (103, 66, 145, 107),
    "login": (146, 66, 188, 107),
}
MENU_BAR = (9, 42, 309, 62)
OWN_STATUS_AT = (263, 67)
STATUS_COMBO = (159, 112, 309, 134)
TREE = (9, 140, 309, 511)
INK = (0x3A, 0x50, 0x3C)
MENU_BACK = (0x90, 0xAE, 0x93)
# The grayed look: a disabled button, flat and pale.
GRAYED = ((0xE4, 0xE6, 0xE2), (0xD2, 0xD6, 0xD0), (0xA0, 0xA8, 0xA0), (0xA8, 0xAE, 0xA8), 0)


def look_of(look):
    return GRAYED if look == "grayed" else LOOKS[look]


def draw_mark(cv, name, cx, cy, color):
    if name == "help":  # a question mark
        for x, y in ((-4, -7), (-2, -9), (0, -9), (2, -9), (4, -7), (4, -5), (2, -3), (0, -1)):
            cv.fill(cx + x - 1, cy + y, cx + x + 2, cy + y + 3, color)
        cv.fill(cx - 1, cy + 2, cx + 2, cy + 4, color)
        cv.fill(cx - 1, cy + 6, cx + 2, cy + 9, color)
    elif name == "rooms":  # three people: a room
        person(cv, cx - 8, cy + 1, color, 0.8)
        person(cv, cx + 8, cy + 1, color, 0.8)
        person(cv, cx, cy - 1, color, 1.0)
    elif name == "send":  # a speech bubble with lines of text
        cv.fill(cx - 11, cy - 8, cx + 12, cy + 6, color)
        cv.fill(cx - 9, cy - 6, cx + 10, cy + 4, (0xFF, 0xFF, 0xFF))
        for y in (-4, -1, 2):
            cv.fill(cx - 6, cy + y, cx + 7, cy + y + 1, color)
        cv.line(cx + 5, cy + 6, cx + 9, cy + 11, color, 2)
    elif name == "login":  # a person with an arrow into it
        person(cv, cx + 5, cy, color, 1.3)
        cv.fill(cx - 12, cy, cx - 2, cy + 3, color)
        for k in range(5):
            cv.fill(cx - 4 + k, cy - 3 + k, cx - 3 + k, cy + 6 - k, color)


def draw_button(cv, name, look):
    l, t, r, b = BUTTONS[name]
    top, bottom, edge, mark, shift = look_of(look)
    cv.vgradient(l + 2, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l + 1, t, r, b, edge)
    draw_mark(cv, name, (l + r) // 2 + shift, (t + b) // 2 + shift, mark)


def draw_title_box(cv, rect, look, minimize):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = look_of(look)
    if look == "normal" and not minimize:
        top, bottom, edge, mark = (0xD8, 0x6A, 0x5A), (0xA8, 0x3A, 0x2C), (0x5A, 0x1A, 0x12), (0xFF, 0xFF, 0xFF)
    elif look == "normal":
        top, bottom, edge, mark = (0x9E, 0xBA, 0xA0), (0x6F, 0x8B, 0x72), (0x2F, 0x43, 0x31), (0xFF, 0xFF, 0xFF)
    cv.vgradient(l, t, r, b, top, bottom)
    cv.frame(l, t, r, b, edge)
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if minimize:
        cv.fill(cx - 4, cy + 2, cx + 4, cy + 4, mark)
    else:
        cv.line(cx - 3, cy - 3, cx + 3, cy + 3, mark)
        cv.line(cx - 3, cy + 3, cx + 3, cy - 3, mark)


def draw_velor_sign(cv):
    # The messenger's sign at the left of the title bar: a speech bubble with a person.
    cv.fill(12, 12, 32, 28, (0xF7, 0xF9, 0xF5))
    cv.line(16, 28, 13, 33, (0xF7, 0xF9, 0xF5), 2)
    person(cv, 22, 20, TITLE_BOTTOM, 0.7)
    # "Velor" in block letters beside it.
    x, y = 40, 15
    letters = {
        "V": [(0, 0, 2, 8), (2, 8, 4, 11), (4, 0, 6, 8)],
        "e": [(0, 4, 6, 5), (0, 4, 1, 11), (0, 10, 6, 11), (5, 4, 6, 8), (0, 7, 6, 8)],
        "l": [(2, 0, 4, 11)],
        "o": [(0, 4, 6, 5), (0, 10, 6, 11), (0, 4, 1, 11), (5, 4, 6, 11)],
        "r": [(0, 4, 1, 11), (0, 4, 5, 5)],
    }
    for ch in "Velor":
        for l, t, r, b in letters[ch]:
            cv.fill(x + l, y + t, x + r, y + b, (0xF7, 0xF9, 0xF5))
        x += 8


def draw_main(look):
    w, h = MAIN_SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, 40, TITLE_TOP, TITLE_BOTTOM)
    draw_velor_sign(cv)
    cv.frame(0, 0, w, h, FRAME)
    # Where the menu bar, the status selector and the tree sit: a frame one pixel around each.
    l, t, r, b = MENU_BAR
    cv.fill(l, t, r, b, MENU_BACK)
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    l, t, r, b = STATUS_COMBO
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    l, t, r, b = TREE
    cv.fill(l, t, r, b, PANEL)
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    # The own-status picture's frame.
    x, y = OWN_STATUS_AT
    cv.frame(x - 2, y - 2, x + 42, y + 42, PANEL_EDGE)
    draw_title_box(cv, MINIMIZE, look, True)
    draw_title_box(cv, CLOSE, look, False)
    for name in BUTTONS:
        draw_button(cv, name, look)
    return cv


def draw_own_status(online):
    cv = Canvas(40, 40, PANEL)
    ring_colour = (0x3E, 0x8E, 0x48) if online else (0x9A, 0xA2, 0x9A)
    body = (0x4F, 0x6B, 0x52) if online else (0xB4, 0xBA, 0xB2)
    disc(cv, 19.5, 19.5, 19, ring_colour)
    disc(cv, 19.5, 19.5, 16, (0xFF, 0xFF, 0xFF))
    person(cv, 19.5, 18, body, 2.0)
    if online:
        disc(cv, 31, 31, 6, (0xFF, 0xFF, 0xFF))
        disc(cv, 31, 31, 4.5, (0x2E, 0xB0, 0x3C))
    return cv


def draw_status_images():
    cv = Canvas(72, 18, MAGENTA)
    colours = [(0x2E, 0xB0, 0x3C), (0xD0, 0x30, 0x28), (0xE0, 0x80, 0x10), (0xE8, 0xC0, 0x20)]
    for i, colour in enumerate(colours):
        cx, cy = i * 18 + 8.5, 8.5
        disc(cv, cx, cy, 7.5, (0x30, 0x30, 0x30))
        disc(cv, cx, cy, 6.5, colour)
        if i == 1:  # busy: a bar
            cv.fill(int(cx) - 4, int(cy) - 1, int(cx) + 5, int(cy) + 2, (0xFF, 0xFF, 0xFF))
        elif i == 2:  # on the phone: a handset
            cv.line(int(cx) - 3, int(cy) - 3, int(cx) + 3, int(cy) + 3, (0xFF, 0xFF, 0xFF), 2)
            cv.fill(int(cx) - 4, int(cy) - 4, int(cx) - 1, int(cy) - 1, (0xFF, 0xFF, 0xFF))
            cv.fill(int(cx) + 2, int(cy) + 2, int(cx) + 5, int(cy) + 5, (0xFF, 0xFF, 0xFF))
        elif i == 3:  # not at desk: clock hands
            cv.fill(int(cx), int(cy) - 4, int(cx) + 1, int(cy) + 1, (0xFF, 0xFF, 0xFF))
            cv.fill(int(cx), int(cy), int(cx) + 4, int(cy) + 1, (0xFF, 0xFF, 0xFF))
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in ((169, "normal"), (170, "pressed"), (171, "grayed"), (172, "hover")):
        save(draw_main(look), bitmap_id)
    save(draw_own_status(True), 174)
    save(draw_own_status(False), 216)
    save(draw_status_images(), 364)


if __name__ == "__main__":
    main()
