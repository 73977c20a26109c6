#!/usr/bin/env python3
"""Draws the friends tree's images as 24-bit BMP files, with the standard library only:
    python3 resources/draw_friend_tree.py [--out DIR]      (default: resources/ beside this script)

183: the strip of nine 16 x 16 images, magenta where transparent; 240: its mask, white
where transparent, black where drawn. Images by index:
    0 friend offline, 1 friend online (group 0, and a room's ordinary member);
    2 a room member of role 1 (voice); 3 friend online (named groups, and a room's moderator);
    4 friend offline (named groups); 5 closed folder; 6 open folder;
    7 the room's current member (the one speaking); 8 a room member whose flag is set.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_skins import Canvas, MAGENTA, skin_saver  # noqa: E402

ONLINE = (0x2E, 0xA0, 0x3C)
OFFLINE = (0x9A, 0x9A, 0x9A)
EDGE = (0x30, 0x30, 0x30)
BADGE = (0x20, 0x60, 0xC0)
FOLDER = (0xE8, 0xC0, 0x48)
VOICE = (0xE0, 0x80, 0x20)
SPEAKING = (0xD0, 0x30, 0x30)
FLAG = (0x80, 0x40, 0xC0)
FOLDER_EDGE = (0x8A, 0x6A, 0x10)


def person(cv, ox, body, badge):
    # Head and shoulders.
    for y in range(2, 8):
        for x in range(5, 11):
            if (x - 7.5) ** 2 + (y - 4.5) ** 2 <= 7.5:
                cv.put(ox + x, y, body)
    cv.fill(ox + 3, 9, ox + 13, 15, body)
    cv.frame(ox + 3, 9, ox + 13, 15, EDGE)
    if badge:
        cv.fill(ox + 11, 1, ox + 15, 5, BADGE)


def folder(cv, ox, open_):
    cv.fill(ox + 1, 3, ox + 7, 5, FOLDER)
    cv.fill(ox + 1, 5, ox + 15, 14, FOLDER)
    cv.frame(ox + 1, 5, ox + 15, 14, FOLDER_EDGE)
    if open_:
        cv.fill(ox + 3, 8, ox + 16, 14, (0xF6, 0xDC, 0x78))
        cv.frame(ox + 3, 8, ox + 16, 14, FOLDER_EDGE)


def draw_strip():
    cv = Canvas(9 * 16, 16, MAGENTA)
    person(cv, 0, OFFLINE, False)
    person(cv, 16, ONLINE, False)
    person(cv, 32, VOICE, False)
    person(cv, 48, ONLINE, True)
    person(cv, 64, OFFLINE, True)
    folder(cv, 80, False)
    folder(cv, 96, True)
    person(cv, 112, SPEAKING, False)
    # Sound waves beside the speaking member's head.
    for y in (2, 4, 6):
        cv.put(112 + 13, y, EDGE)
    cv.fill(112 + 14, 3, 112 + 15, 6, EDGE)
    person(cv, 128, ONLINE, False)
    cv.fill(128 + 10, 0, 128 + 16, 6, FLAG)
    cv.frame(128 + 10, 0, 128 + 16, 6, EDGE)
    return cv


def draw_mask(strip):
    cv = Canvas(strip.w, strip.h, (0, 0, 0))
    for y in range(strip.h):
        for x in range(strip.w):
            if strip.px[y][x] == MAGENTA:
                cv.put(x, y, (255, 255, 255))
    return cv


def main():
    save = skin_saver(__file__)
    strip = draw_strip()
    save(strip, 183)
    save(draw_mask(strip), 240)


if __name__ == "__main__":
    main()
