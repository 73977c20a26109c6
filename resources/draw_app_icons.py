#!/usr/bin/env python3
"""Draws the application's icons as 24-bit BMP files (with draw_skins.py's canvas):

    python3 resources/draw_app_icons.py [--out DIR]      (default: resources/icons)

    128.bmp  the application icon, 32 x 32: a green speech bubble holding two figures
    327.bmp  the tray icon while signed out, 16 x 16: the bubble in grey
    328.bmp  the tray icon while signed in, 16 x 16: the bubble in green

Magenta (255, 0, 255) is transparent, as for cursors. The files are committed, and a test checks
that they are what this script draws.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_skins import Canvas, MAGENTA  # noqa: E402

WHITE = (255, 255, 255)
GREEN = ((0x3E, 0xA0, 0x4A), (0x1F, 0x5E, 0x27))  # face, edge
GREY = ((0xA8, 0xAE, 0xA8), (0x55, 0x5B, 0x55))


def bubble(size, colours):
    face, edge = colours
    px = [[MAGENTA] * size for _ in range(size)]
    # An ellipse over the upper four fifths, and a tail at its lower left.
    cx, cy = (size - 1) / 2, size * 0.42
    rx, ry = size * 0.47, size * 0.38
    for y in range(size):
        for x in range(size):
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if d <= 1.0:
                px[y][x] = edge if d > 1.0 - 2.6 / (size * 0.4) else face
    tail_top = int(cy + ry * 0.6)
    for y in range(tail_top, size):
        width = size - y
        for x in range(int(size * 0.22), int(size * 0.22) + max(1, width // 2)):
            if px[y][x] == MAGENTA or y > tail_top:
                px[y][x] = edge if x == int(size * 0.22) or y == size - 1 else face
    # Two figures: a head and shoulders each, the nearer one larger.
    for (hx, hy, r) in ((cx - size * 0.12, cy - size * 0.06, size * 0.08), (cx + size * 0.13, cy - size * 0.03, size * 0.065)):
        for y in range(size):
            for x in range(size):
                if (x - hx) ** 2 + (y - hy) ** 2 <= r * r:
                    px[y][x] = WHITE
                body = (x - hx) ** 2 / (2.2 * r) ** 2 + (y - (hy + 2.6 * r)) ** 2 / (1.4 * r) ** 2
                if body <= 1.0 and y <= hy + 2.6 * r and px[y][x] != MAGENTA:
                    px[y][x] = WHITE
    return px


def save_bmp(px, path):
    canvas = Canvas(len(px[0]), len(px))
    canvas.px = px
    canvas.save_bmp(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(here, "icons"))
    out = ap.parse_args().out
    os.makedirs(out, exist_ok=True)
    save_bmp(bubble(32, GREEN), os.path.join(out, "128.bmp"))
    save_bmp(bubble(16, GREY), os.path.join(out, "327.bmp"))
    save_bmp(bubble(16, GREEN), os.path.join(out, "328.bmp"))


if __name__ == "__main__":
    main()
