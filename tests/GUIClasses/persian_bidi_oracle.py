#!/usr/bin/env python3
"""Display order and joining of Persian lines as GNU FriBidi sees them.

Usage: persian_bidi_oracle.py <corpus, UTF-8, one line per case>

For every line prints three fields separated by blanks:
  the line in Windows-1256 (hex),
  the line in display order for a left-to-right paragraph, in Windows-1256 (hex), with the
  characters that the bidi algorithm mirrors (only parentheses are used) mirrored,
  the joined form of every display position: i unjoined, n initial, m medial, f final,
  '-' for characters that do not join.
fribidi (Debian's libfribidi-bin) does the work; this script only reads its output.
"""

import subprocess
import sys
import unicodedata

FORMS = {"ISOLATED": "i", "INITIAL": "n", "MEDIAL": "m", "FINAL": "f"}
MIRROR = {"(": ")", ")": "("}


def form_of(ch):
    name = unicodedata.name(ch, "")
    for word, letter in FORMS.items():
        if name.endswith(word + " FORM"):
            return letter
    return "-"


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    out = subprocess.run(["fribidi", "--ltr", "--nopad", "--nobreak", "--vtol", "--levels", path],
                         check=True, capture_output=True).stdout.decode("utf-8").split("\n")
    for n, logical in enumerate(lines):
        visual, vtol, levels = out[3 * n], out[3 * n + 1], out[3 * n + 2]
        vtol = [int(x) for x in vtol.split()]
        levels = [int(x) for x in levels.split()]
        if len(visual) != len(logical) or len(vtol) != len(logical):
            sys.exit(f"line {n + 1}: fribidi changed the length (a ligature?): {logical!r}")
        shown = []
        for i, j in enumerate(vtol):
            ch = logical[j]
            if levels[j] % 2 and ch in MIRROR:
                ch = MIRROR[ch]
            # What fribidi drew there must be that character or a joined form of it.
            drawn = unicodedata.normalize("NFKC", visual[i])
            if drawn != ch:
                sys.exit(f"line {n + 1}: position {i} drew {visual[i]!r} for {ch!r}")
            shown.append(ch)
        forms = "".join(form_of(ch) for ch in visual)
        print(logical.encode("cp1256").hex(), "".join(shown).encode("cp1256").hex(), forms)


if __name__ == "__main__":
    main(sys.argv[1])
