#!/usr/bin/env python3
"""Draws the skins of the voice windows as 24-bit BMP files, with draw_skins.py's canvas.

    python3 resources/draw_voice_skins.py [--out DIR]      (default: resources/ beside this script)

Voice clip player (317 x 152): 203 background, 205 hover, 207 pressed, 204 grayed. Close box
(292,8)-(307,22); back, play, pause, stop, forward from x 17 to 187 and open at 251..299, all on
y 116..133.
Microphone test (355 x 250): 210 background, 209 hover, 211 pressed, 208 grayed, 221 disabled
records. Close box (335,7)-(348,19); record, play, stop at x 57..77 (y 87..151); finish, back,
next at y 178..199. 233: the four step pictures (240 wide) stacked at y 0, 124, 246 and 378.
"""


from draw_skins import Canvas, FRAME, TITLE_TOP, TITLE_BOTTOM, BODY_TOP, BODY_BOTTOM, PANEL, PANEL_EDGE, LOOKS, skin_saver

GRAYED = ((0xE2, 0xE4, 0xE0), (0xCC, 0xD0, 0xCA), (0xA0, 0xA8, 0xA0), (0xA8, 0xAE, 0xA6), 0)
DISABLED = ((0xD0, 0xD0, 0xD0), (0xB8, 0xB8, 0xB8), (0x90, 0x90, 0x90), (0x98, 0x98, 0x98), 0)
STYLES = dict(LOOKS, grayed=GRAYED, disabled=DISABLED)

PLAYER_SIZE = (317, 152)
PLAYER_BUTTONS = [
    ("close", (292, 8, 307, 22)),
    ("back", (17, 116, 50, 133)),
    ("play", (51, 116, 84, 133)),
    ("pause", (85, 116, 118, 133)),
    ("stop", (119, 116, 152, 133)),
    ("forward", (153, 116, 187, 133)),
    ("open", (251, 116, 299, 133)),
]
PLAYER_SETS = {203: "normal", 205: "hover", 207: "pressed", 204: "grayed"}

MIC_SIZE = (355, 250)
MIC_BUTTONS = [
    ("close", (335, 7, 348, 19)),
    ("record", (57, 87, 77, 107)),
    ("play", (57, 109, 77, 129)),
    ("stop", (57, 131, 77, 151)),
    ("back", (218, 178, 276, 199)),
    ("next", (279, 178, 339, 199)),
    ("finish", (154, 178, 215, 199)),
]
MIC_SETS = {210: "normal", 209: "hover", 211: "pressed", 208: "grayed", 221: "disabled"}


def draw_mark(cv, kind, l, t, r, b, c, shift):
    cx, cy = (l + r) // 2 + shift, (t + b) // 2 + shift
    if kind == "close":
        cv.line(cx - 3, cy - 3, cx + 3, cy + 3, c)
        cv.line(cx - 3, cy + 3, cx + 3, cy - 3, c)
    elif kind in ("play", "next", "forward", "back"):
        step = -1 if kind == "back" else 1
        tips = [cx - 4 * step, cx + 2 * step] if kind in ("forward", "back") else [cx - 2 * step]
        for x0 in tips:
            for i in range(6):
                cv.line(x0 + i * step, cy - 5 + i, x0 + i * step, cy + 5 - i, c)
    elif kind == "pause":
        cv.fill(cx - 4, cy - 5, cx - 1, cy + 5, c)
        cv.fill(cx + 1, cy - 5, cx + 4, cy + 5, c)
    elif kind == "stop":
        cv.fill(cx - 4, cy - 4, cx + 4, cy + 4, c)
    elif kind == "record":
        for x in range(-5, 6):
            for y in range(-5, 6):
                if x * x + y * y <= 25:
                    cv.put(cx + x, cy + y, (0xC0, 0x30, 0x28) if c != (0x98, 0x98, 0x98) else c)
    elif kind == "open":  # a folder
        cv.fill(cx - 8, cy - 4, cx - 2, cy - 2, c)
        cv.frame(cx - 8, cy - 2, cx + 8, cy + 6, c)
    elif kind == "finish":  # a check mark
        cv.line(cx - 7, cy, cx - 3, cy + 4, c, 2)
        cv.line(cx - 3, cy + 4, cx + 6, cy - 5, c, 2)


def draw_button(cv, kind, rect, look):
    l, t, r, b = rect
    top, bottom, edge, mark, shift = STYLES[look]
    if kind == "close" and look == "normal":
        top, bottom, edge, mark = (0xD8, 0x6A, 0x5A), (0xA8, 0x3A, 0x2C), (0x5A, 0x1A, 0x12), (0xFF, 0xFF, 0xFF)
    cv.vgradient(l + 1, t + 1, r - 1, b - 1, top, bottom)
    cv.frame(l, t, r, b, edge)
    draw_mark(cv, kind, l, t, r, b, mark, shift)


def draw_window(size, buttons, look, panels):
    w, h = size
    cv = Canvas(w, h)
    cv.vgradient(0, 0, w, h, BODY_TOP, BODY_BOTTOM)
    cv.vgradient(0, 0, w, 30 if h > 160 else 32, TITLE_TOP, TITLE_BOTTOM)
    cv.fill(10, 9, 26, 20, (0xF7, 0xF9, 0xF5))
    cv.line(13, 20, 11, 24, (0xF7, 0xF9, 0xF5), 2)
    cv.frame(0, 0, w, h, FRAME)
    for (l, t, r, b) in panels:
        cv.fill(l, t, r, b, PANEL)
        cv.frame(l - 1, t - 1, r + 1, b + 1, PANEL_EDGE)
    for kind, rect in buttons:
        draw_button(cv, kind, rect, look)
    return cv


def draw_player(look):
    cv = draw_window(PLAYER_SIZE, PLAYER_BUTTONS, look, [(12, 40, 305, 106)])
    # A sound wave across the display panel.
    import math
    for x in range(20, 298):
        y = 73 + int(22 * math.sin(x / 7.0) * math.sin(x / 41.0))
        cv.line(x, 73, x, y, (0x6F, 0x8F, 0x72))
    return cv


def draw_mic(look):
    return draw_window(MIC_SIZE, MIC_BUTTONS, look, [(98, 43, 341, 176)])


def draw_steps():
    cv = Canvas(240, 500, PANEL)
    ink, accent = (0x4F, 0x6B, 0x52), (0xB0, 0x80, 0x20)
    # Step 0 (y 0..125): a greeting: a speech bubble.
    cv.fill(70, 30, 170, 85, (0xE8, 0xEE, 0xE6))
    cv.frame(70, 30, 170, 85, ink)
    cv.line(95, 85, 85, 100, ink, 2)
    # Step 1 (y 124..247): a loudspeaker with sound waves.
    cv.fill(80, 170, 100, 200, ink)
    for i in range(20):
        cv.line(100 + i, 170 - i // 2, 100 + i, 200 + i // 2, ink)
    for radius in (12, 22, 32):
        for a in range(-40, 41, 2):
            import math
            x = 122 + int(radius * math.cos(math.radians(a)))
            y = 185 + int(radius * math.sin(math.radians(a)))
            cv.put(x, y, accent)
            cv.put(x + 1, y, accent)
    # Step 2 (y 246..379): a microphone on its stand.
    cv.fill(108, 270, 132, 320, ink)
    cv.frame(100, 300, 140, 335, ink)
    cv.fill(118, 335, 122, 355, ink)
    cv.fill(100, 355, 140, 359, ink)
    # Step 3 (y 378..493): a check mark: done.
    cv.line(85, 430, 110, 455, accent, 4)
    cv.line(110, 455, 160, 405, accent, 4)
    return cv


def main():
    save = skin_saver(__file__)
    for bitmap_id, look in PLAYER_SETS.items():
        save(draw_player(look), bitmap_id)
    for bitmap_id, look in MIC_SETS.items():
        save(draw_mic(look), bitmap_id)
    save(draw_steps(), 233)


if __name__ == "__main__":
    main()
