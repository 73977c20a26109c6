#!/usr/bin/env python3
"""Independent reading of a saved conversation (*.Msg), written from the file's description and
not from the C++ writer or reader: the whole file is deciphered with the recording user's name,
then cut into records by their decimal length prefixes.

Usage: saved_conversation_reference.py FILE KEY
Prints one line per record: owner, speaker, flag, colour and text as hex, separated by blanks;
or "damaged" and stops where a length prefix is missing or too long.
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "GUIClasses"))
from aracrypt_reference import transform  # noqa: E402


def records(plain):
    while plain:
        semi = plain.find(b";")
        if semi <= 0 or not plain[:semi].isdigit() or int(plain[:semi]) > len(plain) - semi - 1:
            yield None
            return
        n = int(plain[:semi])
        record = plain[semi + 1:semi + 1 + n]
        plain = plain[semi + 1 + n:]
        yield record.split(b";", 4)


def main():
    data = open(sys.argv[1], "rb").read()
    for fields in records(transform(sys.argv[2].encode("latin-1"), data)):
        if fields is None:
            print("damaged")
            return
        print(" ".join(f.hex() for f in fields))


main()
