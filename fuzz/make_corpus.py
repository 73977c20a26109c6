#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ (committed; run again after a change).

The seeds are real frames and files: the frames of the server-message and devserver tests, the
devserver's sample data, a profile store as the program writes it, a settings list to encipher.
Standard library only.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def frame(kind, text="", words=(), raw_payload=None):
    """L, kind, the int32 words, then the text as UTF-16LE."""
    payload = b"".join(struct.pack("<i", w) for w in words)
    payload += text.encode("utf-16-le") if raw_payload is None else raw_payload
    return struct.pack("<iH", len(payload) + 2, kind) + payload


def with_length(length, rest):
    return struct.pack("<i", length) + bytes(rest)


def offline_record(sender, prefixed, time):
    body = "%s;%d;%s;%d;" % (sender, len(prefixed), prefixed, time)
    return "%d %s" % (len(body), body)


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


SALAM = "\u0633\u0644\u0627\u0645"

# What the server sends the client (the message tests' frames).
server_frames = {
    "private_english": frame(5, "alice;EN C=255 hi there"),
    "private_persian": frame(5, "ali;FA " + SALAM),
    "typing_notice": frame(5, "alice;FA \x01"),
    "chatroom_line": frame(28, "bob;EN C=99999999999 big"),
    "keheh_marker": frame(25, "x\u06a9 FA"),
    "login_answer": frame(3, "me;-1;0;Me;;0;|ali;-1;0;Ali;;2;|reza;3;1;Reza;;-1;|"),
    "login_answer_bar_ends": frame(3, "me;-1;0;Me;;0;|ali;-1;0;;;0;||ghost;-1;0;;;0;|"),
    "user_offline": frame(4, "ali;x"),
    "user_state": frame(23, "ali;-1;0;Ali;;2;|"),
    "accept_you": frame(9, "ali;Ali Rezaei:3;"),
    "friend_request": frame(8, "ali;Ali:3;"),
    "friend_removed": frame(12, "ali;"),
    "voice_request": frame(14, "ali;"),
    "friend_address": frame(13, "ali=10.1.2.3;"),
    "old_version": frame(34, "Please update"),
    "connect_info": frame(20, "ali;192.168.1.4;", (0x00410046, -7)),
    "webcam_connect_info": frame(45, "ali;127.0.0.1;", (4013, 32767)),
    "file_offer": frame(17, "ali;report.pdf;extra;", (123456, 1)),
    "connect_info_bare": frame(20, "", (1, 2)),
    "change_state": frame(150, "", (3,)),
    "room_list": frame(24, "Lobby=1;Music=12;Odd"),
    "room_enter": frame(30, "9;voice.example;31;32;5000;8;Lobby;ali=Ali;1,2,1;reza;Reza=0,0,0;sara;S;4,1,300;"),
    "room_member": frame(27, "ali;Ali;2;1;1;"),
    "offline": frame(31, offline_record("ali", "FA salam", 1700000000)
                     + offline_record("reza", "EN C=12 hi; there", -5)),
    "offline_malformed": frame(31, offline_record("ali", "FA salam", 1) + "999 ali;8;FA salam;1;"),
    "stream_three_frames": frame(12, "reza") + frame(100) + b"\x77",
    "refused_then_good": with_length(3, [12, 0, ord("x")]) + frame(12, "reza"),
    "unknown_kind_then_good": frame(15, "dropped") + frame(5, "bob;EN C=1 ok"),
    "odd_payload": with_length(5, [12, 0, ord("a"), 0, ord("b")]),
    "length_int_max": with_length(0x7FFFFFFF, [12, 0, ord("a"), 0]),
    "length_negative": with_length(-6, [100, 0, 1, 2, 3, 4]),
    "text_with_zero_unit": frame(12, "ab\0cd"),
}
write("fuzz_server_messages", server_frames)

# The receive buffer: byte 0 picks the read sizes (bit 7 pads the first frame to its length).
whole_stream = b"".join(server_frames[k] for k in
                        ("login_answer", "offline", "private_persian", "connect_info", "room_enter"))
write("fuzz_server_receive_buffer", {
    "login_then_more_whole_reads": b"\x00" + whole_stream,
    "login_then_more_byte_reads": b"\x01" + whole_stream,
    "odd_reads": b"\x05" + whole_stream,
    "unknown_kind_then_good": b"\x03" + server_frames["unknown_kind_then_good"],
    "refused_payload_then_good": b"\x02" + frame(150, "", ()) + frame(12, "reza"),
    "bad_length_after_a_frame": b"\x00" + frame(100) + with_length(5, [12, 0, 1, 2, 3]),
    "frame_as_long_as_the_buffer": b"\x87" + with_length(327676, [12, 0, ord("a"), 0]),
    "frame_one_past_the_buffer": b"\x87" + with_length(327678, [12, 0]),
})

# What a client sends the devserver (the message build tests' frames).
write("fuzz_devserver_wire", {
    "hello": frame(101, "ali;secret;4.980116;0;"),
    "keep_alive": frame(100),
    "change_state": frame(150, "", (2,)),
    "private_message": frame(102, "bob;EN C=255 hi"),
    "private_persian": frame(102, "bob;FA " + SALAM),
    "typing_notice": frame(102, "bob;FA \x01"),
    "room_line": frame(119, "EN C=4 hello all"),
    "enter_room": frame(117, "7;1"),
    "add_me": frame(104, "reza;"),
    "accept_friend": frame(105, "reza"),
    "voice_connect_info": frame(20, "reza;10.0.0.5;", (4011, 0x1234)),
    "file_offer": frame(112, "reza;notes.txt;;", (70000, 0)),
    "two_frames": frame(100) + frame(116),
    "partial": frame(101, "ali;secret;4.980116;0;")[:9],
    "utf8_text": "ali;سارا رضایی;\U0001F600".encode("utf-8"),
})

# The devserver's data file.
with open(os.path.join(ROOT, "devserver", "sample-data.txt"), "rb") as f:
    sample = f.read()
write("fuzz_devserver_directory", {
    "sample_data": sample,
    "groups_and_friends": b"account Alice pw ordinary  Alice Smith \naccount bob pw privileged\r\n"
                          b"group Alice 3 Work\nfriend bob alice 0 3\n",
    "two_rooms": b"account a pw ordinary\naccount b pw ordinary\nroom 1 host:1 a,b R\n"
                 b"room 2 10.0.0.1:4031 - Second room\n",
    "bad_line": b"account a pw ordinary\naccount a;x pw ordinary\n",
})

# A profile store as the program leaves it: its settings key and the machine-wide key.
def store(keys):
    lines = ["VELOR-REGISTRY 1"]
    for path, values in keys:
        lines.append("K " + path.encode("latin-1").hex())
        for name, kind, data in values:
            lines.append("V %s %d %s" % (name.encode("latin-1").hex(), kind, data.hex()))
    return ("\n".join(lines) + "\n").encode("ascii")


write("fuzz_registry_file", {
    "settings": store([
        ("HKCU\\Software", []),
        ("HKCU\\Software\\Quillantro", []),
        ("HKCU\\Software\\Quillantro\\velor", []),
        ("HKCU\\Software\\Quillantro\\velor\\Settings",
         [("SecSettings", 1, b"\x9b\x11\xe0\x05\x7f\x80\xff\x01"), ("Count", 4, b"\x05\x00\x00\x00")]),
        ("HKLM\\Software\\Quillantro\\Velor",
         [("QuVelor_FNT", 1, b"/tmp/QVF1234.tmp\x00"), ("", 1, b"template.htm\x00")]),
    ]),
    "empty_store": b"VELOR-REGISTRY 1\n",
    "cut_file": store([("HKCU\\Software", [("a", 3, b"\x00\x01")])])[:-3],
    "mixed_case_twice": store([
        ("HKCU\\Software\\Quillantro", [("Name", 1, b"one")]),
        ("hkcu\\software\\QUILLANTRO", [("NAME", 1, b"two"), ("other", 3, b"")]),
    ]),
})

# A key (length byte first) and a settings list to encipher.
write("fuzz_aracrypt", {
    "settings_list": b"\x08Tolvenar" + b"LastUser#ali$LastPassword#se;cret$LastSelectedServer#2$AutoReconnect#1$",
    "built_in_key": b"\x00" + b"ProxyType#0$ProxyHost#$ProxyPort#1080$",
    "high_key_bytes": b"\x03\x80\xff\x7f" + bytes(range(1, 64)),
    "zero_bytes": b"\x01K" + b"\x00a\x00b\x00",
})

# The first byte picks the road: 0 bytes, 1 UTF-16LE, 2 letters and blanks.
cp1256_salam = bytes([0xD3, 0xE1, 0xC7, 0xE3])
write("fuzz_persian_text", {
    "bytes_salam_number": b"\x00" + cp1256_salam + b" 12.5 (x) ok",
    "bytes_font_codes": b"\x00" + bytes(range(0x80, 0x100)),
    "bytes_parentheses": b"\x00" + cp1256_salam + b"(" + cp1256_salam + b")",
    "wide_persian_line": b"\x01" + ("ali;FA " + SALAM + " 1/2").encode("utf-16-le"),
    "wide_keheh": b"\x01" + "\u06a9\u062a\u0627\u0628 \u02dc".encode("utf-16-le"),
    "wide_odd_units": b"\x01" + "\uff3b\u013b\u003b\uff80\ufffe\u0000x".encode("utf-16-le"),
    "round_trip_words": b"\x02" + bytes([5, 9, 0, 17, 3, 0, 0, 22, 30]),
})

# Voice link packets: the first byte picks the buffer's capacity (odd: the link's 51200 bytes).
def voice_packet(kind, body):
    return struct.pack("<HH", kind, len(body)) + body


write("fuzz_voice_packets", {
    "handshake_and_talk": b"\x01" + voice_packet(4, b"ali;\x39\x30\x00\x00") + voice_packet(5, b"reza;")
    + voice_packet(2, b"ali;") + voice_packet(1, b"ali;\x00\x64" + bytes([0xD0 | i % 16 for i in range(33)]))
    + voice_packet(3, b"ali;"),
    "hello_unknown_type": b"\x01" + voice_packet(6, b"ali") + voice_packet(9, b"ali;x"),
    "cut_packet": b"\x01" + voice_packet(2, b"ali;") + voice_packet(1, b"ali;\x00\xa0")[:5],
    "longer_than_buffer": b"\x00" + struct.pack("<HH", 1, 400) + b"ali;",
})
