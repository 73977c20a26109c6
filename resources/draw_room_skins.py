#!/usr/bin/env python3
"""Draws the skins of the chat room window and of the room list as 24-bit BMP files, with
draw_skins.py's canvas.

    python3 resources/draw_room_skins.py [--out DIR]   (default: resources/ beside this script)

Chat room window (580 x 430): 180 background, 163 hover, 161 pressed, 162 grayed. Title bar
0..32 with the caption (76,14)-(400,29), minimise (536,14)-(551,28), close (552,14)-(566,28).
The view (1069) sits in (7,40)-(440,270), share webcam (19,275)-(38,291) below it. Row y 300..317:
talk lock 16..83, record voice 93..160, record conversation 167..246; the talk button
(341,296)-(440,319) holds the two level meters (345,301)-(436,306) and (345,309)-(436,314).
Inputs (7,321)-(360,398), Send (365,321)-(442,398). Bottom row: the face and size lists at
the left, colour (160,400)-(209,423), emoticon (212,400)-(238,423), English (323,405)-(379,420),
Persian (386,405)-(433,420). At the right: the member tree (448,40)-(571,250), the moderator's
three check boxes on y 254, 272, 290, and the quick replies (448,321)-(571,420).
283, 284, 285: the check boxes' pictures (write, speak, webcam), 16 x 16.
Room list (310 x 300): 175, the tree (10,36)-(300,290), close (289,14)-(303,28).
"""

from draw_skins import Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL, PANEL_EDGE, skin_saver
from draw_conversation_skins import disc, draw_mark, draw_title_box, look_colours

SIZE = (580, 430)
CLOSE = (552, 14, 566, 28)
MINIMIZE = (536, 14, 551, 28)
BUTTONS = {
    "talk": (341, 296, 440, 319),
    "persian": (386, 405, 433, 420),
    "english": (323, 405, 379, 420),
    "record": (167, 300, 246, 317),
    "send": (365, 321, 442, 398),
    "colour": (160, 400, 209, 423),
    "record_voice": (93, 300, 160, 317),
    "lock": (16, 300, 83, 317),
    "webcam": (19, 275, 38, 291),
    "emoticon": (212, 400, 238, 423),
}
MIC_METER = (345, 301, 436, 306)
SPEAKER_METER = (345, 309, 436, 314)
VIEW = (7, 40, 440, 270)
INPUT = (7, 321, 360, 398)
MEMBERS = (448, 40, 571, 250)
REPLIES = (448, 321, 571, 420)
COMBOS = [(7, 401, 95, 421), (100, 401, 150, 421)]
BACK = (218, 218, 210)

LIST_SIZE = (310, 300)
LIST_TREE = (10, 36, 300, 290)
LIST_CLOSE = (289, 14, 303, 28)


def draw_meters(cv, look):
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
    elif name == "webcam":
        cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
        disc(cv, cx, cy, 5, mark)
        disc(cv, cx, cy, 2, (0xF4, 0xF6, 0xF2))
    elif b - t < 20:
        # The narrow rows get a smaller mark: a bar for the toggles, a dot for the rest.
        cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
        if name == "record_voice":
            disc(cv, cx, cy, 4, (0xC0, 0x20, 0x20) if mark != look_colours("grayed")[3] else mark)
        elif name == "lock":
            cv.frame(cx - 3, cy - 5, cx + 4, cy, mark)
            cv.fill(cx - 5, cy - 1, cx + 6, cy + 5, mark)
        elif name == "persian":
            disc(cv, cx + 2, cy - 1, 2, mark)
            cv.line(cx - 6, cy + 3, cx + 5, cy + 3, mark, 2)
        elif name == "english":
            cv.fill(cx - 4, cy - 5, cx - 2, cy + 5, mark)
            for y in (cy - 5, cy - 1, cy + 3):
                cv.fill(cx - 4, y, cx + 4, y + 2, mark)
        else:
            cv.frame(cx - 5, cy - 5, cx + 6, cy + 6, mark)
            cv.fill(cx - 3, cy - 5, cx + 3, cy - 1, mark)
    else:
        draw_mark(cv, name, BUTTONS[name], mark, shift)


def draw_window(look):
    w, h = SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.fill(6, 34, w - 6, h - 6, BACK)
    cv.vgradient(0, 0, w, 32, TITLE_TOP, TITLE_BOTTOM)
    # The room's sign left of the caption: three heads.
    for dx in (-8, 0, 8):
        disc(cv, 40 + dx, 12, 3, (0xF7, 0xF9, 0xF5))
        cv.fill(40 + dx - 4, 17, 40 + dx + 5, 24, (0xF7, 0xF9, 0xF5))
    cv.frame(0, 0, w, h, FRAME)
    for (l, t, r, b) in (VIEW, INPUT, MEMBERS, REPLIES):
        cv.fill(l, t, r, b, PANEL)
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for (l, t, r, b) in COMBOS:
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for name in BUTTONS:
        draw_button(cv, name, look)
    title_look = "normal" if look == "grayed" else look
    draw_title_box(cv, MINIMIZE, title_look, "minimize")
    draw_title_box(cv, CLOSE, title_look, "close")
    return cv


def draw_check_picture(kind):
    cv = Canvas(16, 16, BACK)
    ink = (0x3A, 0x50, 0x3C)
    if kind == "speak":  # a microphone
        cv.fill(6, 2, 10, 10, ink)
        cv.fill(4, 8, 5, 11, ink)
        cv.fill(11, 8, 12, 11, ink)
        cv.fill(5, 11, 11, 12, ink)
        cv.fill(7, 12, 9, 15, ink)
    elif kind == "write":  # a pencil
        for k in range(10):
            cv.fill(3 + k, 12 - k, 5 + k, 14 - k, ink)
        cv.fill(2, 13, 4, 15, (0xC0, 0x20, 0x20))
    else:  # a lens
        disc(cv, 8, 8, 6, ink)
        disc(cv, 8, 8, 3, (0xF4, 0xF6, 0xF2))
        disc(cv, 8, 8, 1, ink)
    return cv


def draw_room_list():
    w, h = LIST_SIZE
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, 32, TITLE_TOP, TITLE_BOTTOM)
    for dx in (-8, 0, 8):
        disc(cv, 28 + dx, 12, 3, (0xF7, 0xF9, 0xF5))
        cv.fill(28 + dx - 4, 17, 28 + dx + 5, 24, (0xF7, 0xF9, 0xF5))
    cv.frame(0, 0, w, h, FRAME)
    l, t, r, b = LIST_TREE
    cv.fill(l, t, r, b, BACK)
    cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    draw_title_box(cv, LIST_CLOSE, "normal", "close")
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in ((180, "normal"), (163, "hover"), (161, "pressed"), (162, "grayed")):
        save(draw_window(look), bitmap_id)
    for bitmap_id, kind in ((283, "write"), (284, "speak"), (285, "webcam")):
        save(draw_check_picture(kind), bitmap_id)
    save(draw_room_list(), 175)


if __name__ == "__main__":
    main()
