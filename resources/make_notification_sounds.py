#!/usr/bin/env python3
"""Makes the six notification sounds as RIFF wave files (mono, 16 bit) with the standard
library only:

    python3 resources/make_notification_sounds.py [--out DIR]   (default: resources/Sound)

    KNOCK    a friend came online: two soft knocks on wood (8000 Hz)
    DOOR     a friend went offline: a door swinging shut, a falling tone and a thud (8000 Hz)
    Ring     an incoming offer rings: two double rings of a telephone bell (22050 Hz)
    Sent     a message went out: a short rising blip (22050 Hz)
    MsgBack  a message came in: two falling chime notes (22050 Hz)
    Phone    a call asks the user: a fast bell trill (22050 Hz)

The files are committed; the program plays them from "Sound" in its current folder, and a test
checks that the committed files are what this script makes.
"""

import argparse
import math
import os
import struct
import wave


def clip(value):
    return int(round(max(-32767.0, min(32767.0, value))))


def tone(rate, seconds, level, freq, freq_end=None, decay=0.0, attack=0.004, harmonics=(1.0,)):
    """A sine sweep from freq to freq_end with a short attack and an exponential decay."""
    n = int(rate * seconds)
    freq_end = freq if freq_end is None else freq_end
    out = []
    phase = 0.0
    for i in range(n):
        t = i / rate
        f = freq + (freq_end - freq) * (i / max(1, n - 1))
        phase += 2 * math.pi * f / rate
        envelope = min(1.0, t / attack) * math.exp(-decay * t)
        # The last 5 ms fade out, so no sound ends on a click.
        envelope *= min(1.0, (n - i) / (0.005 * rate))
        value = sum(h * math.sin((k + 1) * phase) for k, h in enumerate(harmonics))
        out.append(level * envelope * value)
    return out


def silence(rate, seconds):
    return [0.0] * int(rate * seconds)


def knock(rate):
    hit = tone(rate, 0.09, 14000, 190, 150, decay=45, attack=0.001, harmonics=(1.0, 0.5, 0.25))
    return hit + silence(rate, 0.06) + hit + silence(rate, 0.05)


def door(rate):
    swing = tone(rate, 0.30, 7000, 520, 260, decay=3, attack=0.02, harmonics=(1.0, 0.3))
    thud = tone(rate, 0.18, 15000, 110, 70, decay=25, attack=0.001, harmonics=(1.0, 0.6))
    return swing + thud


def ring(rate):
    def burst():
        # The two-frequency bell of a telephone, struck 25 times a second.
        a = tone(rate, 0.4, 6000, 440, harmonics=(1.0,))
        b = tone(rate, 0.4, 6000, 480, harmonics=(1.0,))
        return [(x + y) * (0.6 + 0.4 * math.sin(2 * math.pi * 25 * i / rate)) for i, (x, y) in enumerate(zip(a, b))]
    one = burst() + silence(rate, 0.2) + burst()
    return one + silence(rate, 0.6) + one


def sent(rate):
    return tone(rate, 0.12, 10000, 880, 1320, decay=8, harmonics=(1.0, 0.2))


def msgback(rate):
    return (tone(rate, 0.16, 10000, 1046.5, decay=10, harmonics=(1.0, 0.3)) +
            tone(rate, 0.24, 10000, 784.0, decay=8, harmonics=(1.0, 0.3)))


def phone(rate):
    out = []
    for k in range(20):
        out += tone(rate, 0.05, 9000, 1000 if k % 2 == 0 else 1200, decay=6, attack=0.002)
    return out + silence(rate, 0.1)


SOUNDS = [
    ("KNOCK", 8000, knock),
    ("DOOR", 8000, door),
    ("Ring", 22050, ring),
    ("Sent", 22050, sent),
    ("MsgBack", 22050, msgback),
    ("Phone", 22050, phone),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(here, "Sound"))
    out = ap.parse_args().out
    os.makedirs(out, exist_ok=True)
    for name, rate, make in SOUNDS:
        with wave.open(os.path.join(out, name + ".wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(b"".join(struct.pack("<h", clip(s)) for s in make(rate)))


if __name__ == "__main__":
    main()
