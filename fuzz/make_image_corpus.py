#!/usr/bin/env python3
"""Writes the seed corpora of the image fuzzers (fuzz_bmp_decode, fuzz_jpeg_decode, fuzz_memfile).

The seeds are the image tests' fixture set: small pictures written by ImageMagick, netpbm and
cjpeg (every BMP depth, compression and header size; baseline, progressive, grey and CMYK JPEG),
plus the forms no tool writes (bare DIB, top-down rows, 4-bit run-length, EXIF sections).
Needs convert, ppmtobmp and cjpeg on PATH; run again after a change and commit the result.
"""
import os
import shutil
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(*argv):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def top_down(bmp):
    offset = struct.unpack_from("<I", bmp, 10)[0]
    height = struct.unpack_from("<i", bmp, 22)[0]
    stride = (len(bmp) - offset) // height
    rows = [bmp[offset + y * stride: offset + (y + 1) * stride] for y in range(height)]
    return bmp[:22] + struct.pack("<i", -height) + bmp[26:offset] + b"".join(reversed(rows))


def rle4():
    palette = b"".join(bytes([16 * i, 255 - 16 * i, 7 * i, 0]) for i in range(16))
    codes = bytes([13, 0x12, 0, 0, 5, 0x34, 0, 5, 0x56, 0x78, 0x90, 0, 0, 0, 0, 2, 3, 1, 4, 0xFF,
                   0, 0, 13, 0xAB, 0, 0, 13, 0xCD, 0, 0, 7, 0xEE, 0, 1])
    header = struct.pack("<IiiHHIIiiII", 40, 13, 7, 1, 4, 2, len(codes), 0, 0, 16, 0)
    offset = 14 + 40 + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(codes), 0, 0, offset) + header + palette + codes


def exif_section():
    make = b"Velor\0\0\0"
    entries = [(0x010F, 2, 8, 38), (0x0112, 3, 1, 6)]
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    tiff += b"".join(struct.pack("<HHII", *e) for e in entries) + b"\0\0\0\0" + make
    data = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(data) + 2) + data


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.ppm")
        few = os.path.join(tmp, "few.ppm")
        run("convert", "-size", "13x7", "xc:", "-seed", "3", "+noise", "Random", "-depth", "8", src)
        run("convert", src, "-colors", "12", "-depth", "8", few)

        bmp = {}
        for name, options, fmt in [
                ("im_1bpp.bmp", ["-monochrome"], "BMP3"),
                ("im_4bpp.bmp", ["-colors", "16", "-type", "Palette"], "BMP3"),
                ("im_8bpp.bmp", ["-colors", "200", "-type", "Palette", "-compress", "None"], "BMP3"),
                ("im_8bpp_rle.bmp", ["-colors", "200", "-type", "Palette", "-compress", "RLE"], "BMP3"),
                ("im_24bpp.bmp", [], "BMP3"),
                ("im_core_24bpp.bmp", [], "BMP2"),
                ("im_v5_24bpp.bmp", [], "BMP"),
                ("im_v5_32bpp.bmp", ["-type", "TrueColorAlpha"], "BMP"),
                ("im_v5_565.bmp", ["-define", "bmp:subtype=RGB565"], "BMP")]:
            bmp[name] = run("convert", src, *options, fmt + ":-")
        bmp["pbm_4bpp.bmp"] = run("ppmtobmp", "-bpp", "4", few)
        bmp["pbm_os2_8bpp.bmp"] = run("ppmtobmp", "-os2", "-bpp", "8", few)
        bmp["bare_dib_24bpp"] = bmp["im_24bpp.bmp"][14:]
        bmp["top_down_24bpp.bmp"] = top_down(bmp["im_24bpp.bmp"])
        bmp["rle4.bmp"] = rle4()
        write("fuzz_bmp_decode", bmp)

        small = os.path.join(tmp, "small.ppm")
        run("convert", "-size", "24x16", "-seed", "5", "plasma:fractal", "-depth", "8", small)
        jpeg = {
            "baseline.jpg": run("cjpeg", "-quality", "50", small),
            "progressive.jpg": run("cjpeg", "-progressive", small),
            "grey.jpg": run("cjpeg", "-grayscale", small),
            "restart.jpg": run("cjpeg", "-restart", "1", small),
            "cmyk.jpg": run("convert", small, "-colorspace", "CMYK", "jpg:-"),
        }
        base = jpeg["baseline.jpg"]
        jpeg["exif.jpg"] = base[:2] + exif_section() + base[2:]
        write("fuzz_jpeg_decode", jpeg)

    # Scripts for the memory stream: own or caller's buffer, then operations of 3 bytes.
    write("fuzz_memfile", {
        "own_write_seek_read": bytes([0, 0, 5, 0, 65, 66, 67, 68, 69, 2, 0x00, 0x80, 1, 0x19, 0, 5, 8, 9]),
        "callers_write_past_end": bytes([1, 2, 0x10, 0x80, 0, 3, 0, 1, 2, 3, 5, 0, 0, 3, 7, 0, 4, 0, 0]),
    })


if __name__ == "__main__":
    main()
