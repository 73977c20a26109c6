#!/usr/bin/env python3
"""Makes the client's sounds as RIFF wave files with the standard library only:

    python3 resources/make_sounds.py [--out DIR]      (default: resources/Sound beside this script)

welcome.wav: the greeting of the microphone test, 8000 Hz mono 16 bit: three rising chime notes
(1.2 s). The files are committed; the program finds them in "Sound" beside its executable.
"""

import argparse
import math
import os
import struct
import wave

RATE = 8000


def chime(freq, seconds, level):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        envelope = min(1.0, i / 80.0) * math.exp(-3.5 * t)
        value = level * envelope * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
        out.append(int(round(max(-32767, min(32767, value)))))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(here, "Sound"))
    out = ap.parse_args().out
    os.makedirs(out, exist_ok=True)
    samples = chime(523.25, 0.4, 12000) + chime(659.25, 0.4, 12000) + chime(783.99, 0.4, 12000)
    with wave.open(os.path.join(out, "welcome.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))


if __name__ == "__main__":
    main()
