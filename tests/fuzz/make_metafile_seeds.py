#!/usr/bin/env python3
"""Writes the seeds of fuzz_emf: placeable and plain Windows metafiles holding every record the
translation to an enhanced metafile knows, one file per group, so that each record kind and each of
its counts (points, polygons, text lengths, DIB sizes) starts the fuzzer somewhere.
Usage: make_metafile_seeds.py <corpus folder>"""
import os
import struct
import sys


def words(*values):
    return b"".join(struct.pack("<h", v) if v < 0x8000 else struct.pack("<H", v) for v in values)


def record(function, params=b""):
    if len(params) % 2:
        params += b"\0"
    return struct.pack("<IH", 3 + len(params) // 2, function) + params


def colour(r, g, b):
    return struct.pack("<BBBB", r, g, b, 0)


def dib(width, height, bits):
    """A packed DIB: BITMAPINFOHEADER, colour table for up to 8 bits, rows padded to 4 bytes."""
    colours = 1 << bits if bits <= 8 else 0
    stride = (width * bits + 31) // 32 * 4
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height, 2835, 2835, 0, 0)
    table = b"".join(struct.pack("<BBBB", (i * 40) & 255, (i * 90) & 255, (i * 160) & 255, 0)
                     for i in range(colours))
    rows = bytes((x * 7 + y * 13) & 255 for y in range(height) for x in range(stride))
    return head + table + rows


def metafile(records, placeable=True, box=(0, 0, 1000, 800), inch=1000, objects=8):
    body = b"".join(records) + record(0)
    largest = max(struct.unpack_from("<I", r)[0] for r in records + [record(0)])
    size_words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, size_words, objects, largest, 0)
    out = header + body
    if placeable:
        head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, *box, inch, 0)
        checksum = 0
        for (w,) in struct.iter_unpack("<H", head):
            checksum ^= w
        out = head + struct.pack("<H", checksum) + out
    return out


def points(pts):
    return b"".join(words(x & 0xFFFF, y & 0xFFFF) for x, y in pts)


STATE = [
    record(0x0201, colour(200, 220, 240)),  # SETBKCOLOR
    record(0x0102, words(1)),  # SETBKMODE
    record(0x0104, words(13)),  # SETROP2
    record(0x0106, words(2)),  # SETPOLYFILLMODE
    record(0x0107, words(3)),  # SETSTRETCHBLTMODE
    record(0x0209, colour(10, 20, 30)),  # SETTEXTCOLOR
    record(0x012E, words(24)),  # SETTEXTALIGN
    record(0x020B, words(0, 0)),  # SETWINDOWORG
    record(0x020C, words(800, 1000)),  # SETWINDOWEXT
    record(0x001E),  # SAVEDC
    record(0x0127, words(0xFFFF)),  # RESTOREDC -1
]

OBJECTS = [
    record(0x02FA, words(0, 3, 0) + colour(255, 0, 0)),  # CREATEPENINDIRECT
    record(0x02FC, words(0) + colour(0, 128, 0) + words(0)),  # CREATEBRUSHINDIRECT
    record(0x0142, words(5, 0) + dib(8, 8, 1)),  # DIBCREATEPATTERNBRUSH
    record(0x01F9, words(0) + b"\0" * 14),  # CREATEPATTERNBRUSH
    record(0x02FB, words(0xFFEC, 0, 0, 0, 400) + bytes([0, 0, 0, 0, 0, 0, 0, 0]) + b"Arial\0"),  # CREATEFONTINDIRECT
    record(0x00F7, words(0x0300, 2) + colour(1, 2, 3) + colour(4, 5, 6)),  # CREATEPALETTE
    record(0x06FF, b"\0" * 22),  # CREATEREGION
    record(0x012D, words(0)),  # SELECTOBJECT
    record(0x012D, words(1)),
    record(0x012D, words(4)),
    record(0x01F0, words(5)),  # DELETEOBJECT
    record(0x01F0, words(6)),
]

SHAPES = [
    record(0x0214, words(10, 10)),  # MOVETO
    record(0x0213, words(500, 900)),  # LINETO
    record(0x041F, colour(9, 9, 9) + words(5, 5)),  # SETPIXEL
    record(0x041B, words(400, 600, 100, 100)),  # RECTANGLE
    record(0x0418, words(700, 900, 500, 700)),  # ELLIPSE
    record(0x0416, words(800, 1000, 0, 0)),  # INTERSECTCLIPRECT
    record(0x061C, words(20, 20, 300, 400, 200, 300)),  # ROUNDRECT
    record(0x0817, words(0, 100, 100, 0, 200, 200, 0, 0)),  # ARC
    record(0x081A, words(0, 100, 100, 0, 300, 300, 100, 100)),  # PIE
    record(0x0830, words(0, 100, 100, 0, 400, 400, 200, 200)),  # CHORD
    record(0x0324, words(4) + points([(0, 0), (100, 0), (100, 100), (0, 100)])),  # POLYGON
    record(0x0325, words(3) + points([(0, 0), (50, 80), (100, 0)])),  # POLYLINE
    record(0x0538, words(2, 3, 4) + points([(0, 0), (10, 0), (5, 9), (20, 20), (30, 20), (30, 30), (20, 30)])),
]

TEXTS = [
    record(0x0521, words(5) + b"Hello\0" + words(100, 50)),  # TEXTOUT
    record(0x0A32, words(120, 60, 4, 0) + b"Text" + words(10, 10, 10, 10)),  # EXTTEXTOUT with widths
    record(0x0A32, words(140, 60, 3, 4) + words(0, 0, 200, 200) + b"ab\xe8\0"),  # clipped, code page 1252
]


def stretch(with_usage, width, height, bits):
    rop = struct.pack("<I", 0x00CC0020)
    size = words(height, width, 0, 0, 100, 150, 10, 20)
    return record(0x0F43 if with_usage else 0x0B41,
                  rop + (words(0) if with_usage else b"") + size + dib(width, height, bits))


PICTURES = [stretch(True, 4, 3, 24), stretch(True, 5, 2, 8), stretch(False, 7, 3, 1), stretch(True, 3, 3, 4),
            stretch(False, 2, 2, 32)]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "wmf_state_and_shapes": metafile(STATE + SHAPES),
        "wmf_objects": metafile(OBJECTS + SHAPES[:4], objects=12),
        "wmf_texts": metafile(STATE[:7] + OBJECTS[4:5] + OBJECTS[7:8] + TEXTS),
        "wmf_pictures": metafile(PICTURES),
        "wmf_plain_every_record": metafile(STATE + OBJECTS + SHAPES + TEXTS + PICTURES, placeable=False,
                                           objects=12),
        "wmf_placeable_every_record": metafile(STATE + OBJECTS + SHAPES + TEXTS + PICTURES, box=(-50, -40, 300, 200),
                                               inch=1440, objects=12),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
