#!/usr/bin/env python3
"""Builds the Persian font-code tables (GUIClasses/FarsiTables.h) from font_tables.txt.

Usage: gen_font_tables.py <font_tables.txt> <output .cpp>

Every rule that the program's routines rely on is checked here, so a wrong edit of the master
table stops the build with a message that names the row, instead of producing wrong text.
"""

import sys
import unicodedata
from collections import Counter

KEY_STRING = "0123456789&?hMHF`JE[]PONBVC\\SAWQXZUYTR;'GLK,ID"
FONT_LETTERS = set(range(0x80, 0xB0)) | set(range(0xE0, 0xFF))
# Bytes that Cp1256ToUnicodeChar widens to a letter of its own: the only non-ASCII bytes a
# font code's text may hold, so that what we send is real Arabic-script Unicode.
WIDENED_LETTERS = ({0x81, 0x8D, 0x8E, 0x90, 0xC1, 0xC2, 0xC6, 0xC7, 0xC8, 0xDC, 0xE1, 0xED}
                   | set(range(0xCA, 0xD7)) | set(range(0xD8, 0xDC)) | set(range(0xDD, 0xE0))
                   | set(range(0xE3, 0xE7)))
# Where a letter's Windows-1256 byte or text is deliberately not the letter itself.
BYTE_IS_OTHER_LETTER = {"ye"}                       # 0xED is Arabic yeh
TEXT_IS_OTHER_LETTER = {"kaf", "ye", "tehmarbuta"}  # sent as Arabic kaf, Arabic yeh, heh


class TableError(Exception):
    pass


def num(field, line_no):
    try:
        return int(field, 16)
    except ValueError:
        raise TableError(f"line {line_no}: '{field}' is not a hexadecimal number")


def byte(field, line_no):
    value = num(field, line_no)
    if not 0 <= value <= 0xFF:
        raise TableError(f"line {line_no}: {field} is not a byte")
    return value


def uchar(field, line_no):
    if not field.startswith("U+"):
        raise TableError(f"line {line_no}: '{field}' is not a U+XXXX character")
    return chr(int(field[2:], 16))


def text_bytes(field, line_no):
    if len(field) % 2 or not field:
        raise TableError(f"line {line_no}: text '{field}' is not whole hexadecimal bytes")
    return bytes(int(field[i:i + 2], 16) for i in range(0, len(field), 2))


def fields_of(line):
    out = []
    for field in line.split():
        if field.startswith("#"):
            break
        out.append(field)
    return out


def parse(path):
    keys, extras, codes, glyphs = [], [], {}, []
    letters_1256, letter_order = None, None
    with open(path, encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            fl = fields_of(line)
            if not fl:
                continue
            kind = fl[0]
            if kind == "key":
                if len(fl) != 11:
                    raise TableError(f"line {line_no}: a key row has 11 fields")
                keys.append(dict(line=line_no, key=fl[1], name=fl[2], cp=byte(fl[3], line_no),
                                 letter=uchar(fl[4], line_no), join=fl[5],
                                 forms=[byte(x, line_no) for x in fl[6:10]],
                                 text=text_bytes(fl[10], line_no)))
            elif kind == "extra":
                if len(fl) != 6:
                    raise TableError(f"line {line_no}: an extra row has 6 fields")
                code = byte(fl[4], line_no)
                extras.append(dict(line=line_no, key=None, name=fl[1], cp=byte(fl[2], line_no),
                                   letter=uchar(fl[3], line_no), join="N", forms=[code] * 4,
                                   text=text_bytes(fl[5], line_no)))
            elif kind == "code":
                if len(fl) != 4:
                    raise TableError(f"line {line_no}: a code row has 4 fields")
                code = byte(fl[1], line_no)
                if code in codes:
                    raise TableError(f"line {line_no}: code 0x{code:02X} is drawn twice")
                codes[code] = dict(line=line_no, drawn=uchar(fl[2], line_no), name=fl[3])
            elif kind == "glyph":
                if len(fl) != 3:
                    raise TableError(f"line {line_no}: a glyph row has 3 fields")
                target = fl[2]
                glyphs.append(dict(line=line_no, cp=byte(fl[1], line_no),
                                   literal=byte(target[1:], line_no) if target.startswith("=") else None,
                                   name=None if target.startswith("=") else target))
            elif kind == "cp1256-letters":
                letters_1256 = [byte(x, line_no) for x in fl[1:]]
            elif kind == "font-letter-order":
                letter_order = []
                for part in fl[1:]:
                    lo, _, hi = part.partition("-")
                    letter_order += range(byte(lo, line_no), byte(hi or lo, line_no) + 1)
            else:
                raise TableError(f"line {line_no}: unknown row kind '{kind}'")
    if letters_1256 is None or letter_order is None:
        raise TableError("the cp1256-letters and font-letter-order rows are missing")
    return keys, extras, codes, glyphs, letters_1256, letter_order


def check_and_build(keys, extras, codes, glyphs, letters_1256, letter_order):
    def need(cond, message):
        if not cond:
            raise TableError(message)

    key_string = "".join(k["key"] for k in keys)
    need(key_string == KEY_STRING, f"the keys spell {key_string!r}, not {KEY_STRING!r}")
    letters = keys + extras
    by_name = {}
    for entry in letters:
        need(entry["name"] not in by_name, f"line {entry['line']}: name {entry['name']} twice")
        by_name[entry["name"]] = entry

    # Keys 0-11: the digits 0x80 + digit, then comma and question mark; none joins.
    for i, k in enumerate(keys[:12]):
        need(k["join"] == "N" and len(set(k["forms"])) == 1,
             f"line {k['line']}: digits and punctuation have one code and never join")
    for i, k in enumerate(keys[:10]):
        need(k["forms"][0] == 0x80 + i and k["cp"] == ord("0") + i and k["text"] == bytes([k["cp"]]),
             f"line {k['line']}: digit {i} must be code 0x{0x80 + i:02X}, byte and text '{i}'")
    need(keys[10]["text"] == b"," and keys[11]["text"] == b"?",
         "the font's comma and question mark have the texts ',' and '?'")

    # Joining and forms.
    owner = {}
    for entry in letters:
        f0, f1, f2, f3 = entry["forms"]
        join = entry["join"]
        need(join in ("D", "R", "N"), f"line {entry['line']}: join is D, R or N")
        if join == "N":
            need(f0 == f1 == f2 == f3, f"line {entry['line']}: a letter that never joins has one code")
        if join == "R":
            need(f1 == f0 and f2 == f3,
                 f"line {entry['line']}: a letter that joins only backwards has initial = unjoined"
                 " and medial = final")
        for code in set(entry["forms"]):
            need(code in FONT_LETTERS, f"line {entry['line']}: code 0x{code:02X} is not a font letter code")
            need(code not in owner,
                 f"line {entry['line']}: code 0x{code:02X} also belongs to {owner.get(code)}")
            owner[code] = entry["name"]

    class_a = [k["forms"][0] for k in keys if k["join"] == "D"]
    class_b = [k["forms"][0] for k in keys if k["join"] in ("D", "R")]
    need(len(class_a) == 27, f"class A has {len(class_a)} codes, not 27")
    need(len(class_b) == 34, f"class B has {len(class_b)} codes, not 34")

    # Drawing: every font letter code is drawn, by the letter that owns it.
    need(set(codes) == FONT_LETTERS,
         "code rows must cover exactly 0x80-0xAF and 0xE0-0xFE; missing "
         + " ".join(f"0x{c:02X}" for c in sorted(FONT_LETTERS - set(codes)))
         + "; extra " + " ".join(f"0x{c:02X}" for c in sorted(set(codes) - FONT_LETTERS)))
    need(set(owner) == FONT_LETTERS, "every font letter code belongs to one key or extra letter")
    for code, row in codes.items():
        need(row["name"] == owner[code],
             f"line {row['line']}: code 0x{code:02X} belongs to {owner[code]}, not {row['name']}")
        entry = by_name[row["name"]]
        if entry["join"] in ("D", "R") or entry in extras:
            expected = entry["letter"]
            if entry["name"] == "lamalef":
                expected = "\u0644\u0627"
            drawn = unicodedata.normalize("NFKC", row["drawn"])
            need(drawn == expected,
                 f"line {row['line']}: U+{ord(row['drawn']):04X} is not a form of {entry['name']}")
    letter_codes = sorted(c for c in FONT_LETTERS if owner[c] not in
                          {k["name"] for k in keys[:12]})
    need(len(letter_codes) == 67, f"{len(letter_codes)} letter codes, not 67")

    # Windows-1256 bytes and texts.
    for entry in letters:
        if entry["join"] == "N" and entry in keys:
            continue
        if entry["name"] not in BYTE_IS_OTHER_LETTER and entry["name"] != "lamalef":
            need(bytes([entry["cp"]]).decode("cp1256") == entry["letter"],
                 f"line {entry['line']}: byte 0x{entry['cp']:02X} is not {entry['name']} in Windows-1256")
        text = entry["text"]
        need(all(b < 0x80 or b in WIDENED_LETTERS for b in text),
             f"line {entry['line']}: text {text.hex()} holds a byte that is not widened to a letter")
        expected = "\u0644\u0627" if entry["name"] == "lamalef" else entry["letter"]
        if entry["name"] not in TEXT_IS_OTHER_LETTER:
            need(text.decode("cp1256") == expected,
                 f"line {entry['line']}: text {text.hex()} is not {entry['name']}")
    texts = {c: by_name[owner[c]]["text"] for c in FONT_LETTERS}
    need(len(set(texts.values())) == 48, f"{len(set(texts.values()))} different texts, not 48")
    two = [t for t in set(texts.values()) if len(t) == 2]
    need(len(two) == 1 and all(len(t) in (1, 2) for t in texts.values()),
         "exactly one text has two letters, every other one letter")

    # The glyph table.
    need(len(glyphs) == 54, f"{len(glyphs)} glyph rows, not 54")
    rows = []
    for g in glyphs:
        if g["literal"] is not None:
            rows.append(bytes([g["cp"], 0, g["literal"], 0, 0, 0, g["cp"], 0, 0]))
            continue
        need(g["name"] in by_name, f"line {g['line']}: no letter named {g['name']}")
        entry = by_name[g["name"]]
        f0, f1, f2, f3 = entry["forms"]
        uni = ord(entry["letter"])
        key = ord(entry["key"]) if entry["key"] else 0
        rows.append(bytes([g["cp"], key, f0, f1, f2, f3, uni & 0xFF, uni >> 8, 0]))
    for i in range(10):
        need(rows[i][0] == ord("0") + i and rows[i][2] == 0x80 + i, f"glyph row {i} is not digit {i}")
    parens = [i for i, r in enumerate(rows) if r[0] == ord(")")]
    need(len(parens) == 1 and parens[0] + 1 < 54 and rows[parens[0]][2] == ord("(")
         and rows[parens[0] + 1][0] == ord("(") and rows[parens[0] + 1][2] == ord(")"),
         "one row maps ')' to '(' and the next '(' to ')'")
    col0 = Counter(r[0] for r in rows)
    col2 = Counter(r[2] for r in rows)
    need(sorted(col0.values()).count(2) == 2 and max(col0.values()) == 2,
         f"two bytes occur in two rows of byte 0: {[hex(b) for b, n in col0.items() if n > 1]}")
    need(sorted(col2.values()).count(2) == 3 and max(col2.values()) == 2,
         f"three codes occur in two rows of byte 2: {[hex(b) for b, n in col2.items() if n > 1]}")
    form0 = [k["forms"][0] for k in keys]
    for entry in letters:
        if entry["forms"][0] in FONT_LETTERS:
            need(entry["forms"][0] in col2, f"{entry['name']} has no glyph row")
    for k in keys:
        first = next(r for r in rows if r[0] == k["cp"])
        need(first[2] == k["forms"][0], f"line {k['line']}: the first row of byte 0x{k['cp']:02X}"
             f" gives 0x{first[2]:02X}, not {k['name']}")

    # The Windows-1256 letter set and the font letter order.
    need(len(letters_1256) == 36 and len(set(letters_1256)) == 36,
         "the Windows-1256 letter set has 36 different bytes")
    need(len(letter_order) == 79 and set(letter_order) == FONT_LETTERS,
         "the font letter order holds each of the 79 font letter codes once")

    return dict(
        keys=KEY_STRING,
        key_letters=[ord(k["letter"]) for k in keys],
        forms=[[k["forms"][f] for k in keys] for f in range(4)],
        class_a=class_a, class_b=class_b,
        letter_codes=letter_codes,
        font_letters=letter_order,
        glyphs=rows,
        letters_1256=letters_1256,
        punctuation=form0[:12],
        texts=[texts[c] for c in letter_order],
        drawn=drawn_table(codes),
    )


def drawn_table(codes):
    table = []
    for b in range(256):
        if b < 0x80:
            table.append(b)
        elif b in codes:
            table.append(ord(codes[b]["drawn"]))
        else:
            table.append(ord(bytes([b]).decode("cp1256")))
    return table


def c_bytes(values, per_line=12, indent="    "):
    out = []
    values = list(values)
    for i in range(0, len(values), per_line):
        out.append(indent + ", ".join(f"0x{v:02X}" for v in values[i:i + per_line]) + ",")
    return "\n".join(out)


def c_string(s):
    return '"' + "".join("\\\\" if ch == "\\" else ("\\'" if ch == "'" else ch) for ch in s) + '"'


def emit(t, source_name):
    lines = [
        f"// Generated from {source_name} by gen_font_tables.py. Do not edit.",
        '#include "GUIClasses/FarsiTables.h"',
        "",
        f"const char g_szFarsiKeys[FARSI_KEY_COUNT + 1] = {c_string(t['keys'])};",
        "",
        "const WCHAR g_FarsiKeyLetters[FARSI_KEY_COUNT] = {",
        "\n".join("    " + ", ".join(f"0x{v:04X}" for v in t["key_letters"][i:i + 8]) + ","
                  for i in range(0, len(t["key_letters"]), 8)),
        "};",
        "",
        "const BYTE g_FarsiForms[FARSI_FORM_COUNT][FARSI_KEY_COUNT] = {",
    ]
    for form in t["forms"]:
        lines += ["  {", c_bytes(form), "  },"]
    lines += [
        "};",
        "",
        "const BYTE g_FarsiClassA[FARSI_CLASS_A_COUNT] = {", c_bytes(t["class_a"]), "};",
        "const BYTE g_FarsiClassB[FARSI_CLASS_B_COUNT] = {", c_bytes(t["class_b"]), "};",
        "",
        "const BYTE g_FarsiLetterCodes[FARSI_LETTER_CODE_COUNT] = {", c_bytes(t["letter_codes"]), "};",
        "const BYTE g_FontLetterCodes[FONT_LETTER_COUNT] = {", c_bytes(t["font_letters"]), "};",
        "",
        "const BYTE g_GlyphTable[GLYPH_ROW_COUNT][GLYPH_ROW_SIZE] = {",
    ]
    for row in t["glyphs"]:
        lines.append("    {" + ", ".join(f"0x{v:02X}" for v in row) + "},")
    lines += [
        "};",
        "",
        "const BYTE g_PersianLettersCp1256[PERSIAN_LETTER_CP1256_COUNT] = {",
        c_bytes(t["letters_1256"]), "};",
        "",
        "const BYTE g_FontPunctuationCodes[FONT_PUNCTUATION_COUNT] = {", c_bytes(t["punctuation"]), "};",
        'const char g_szFontPunctuationAscii[FONT_PUNCTUATION_COUNT + 1] = "0123456789,?";',
        "",
        "const FontCodeText g_FontCodeTexts[FONT_LETTER_COUNT] = {",
    ]
    for code, text in zip(t["font_letters"], t["texts"]):
        chars = ", ".join(f"'\\x{b:02X}'" for b in text)
        lines.append(f"    {{{len(text)}, {{{chars}}}}},  // 0x{code:02X}")
    lines += [
        "};",
        "",
        "const WCHAR g_FontCodeGlyphs[256] = {",
        "\n".join("    " + ", ".join(f"0x{v:04X}" for v in t["drawn"][i:i + 8]) + ","
                  for i in range(0, 256, 8)),
        "};",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        tables = check_and_build(*parse(argv[1]))
    except TableError as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(emit(tables, "resources/persian/font_tables.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
