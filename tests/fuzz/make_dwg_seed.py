#!/usr/bin/env python3
"""Makes a small R2000 DWG seed for the DWG fuzz target from a larger R2000 file.

Keeps the file header, the header variables, the classes, every object smaller than a limit
(tables, small entities) and writes a new object map for them; objects keep their handles,
so references between kept objects still hold and references to dropped ones name nothing.
usage: make_dwg_seed.py in.dwg out.dwg [max-object-bytes]
"""
import struct
import sys


def read_ms(b, p):
    v, shift = 0, 0
    while True:
        w = b[p] | b[p + 1] << 8
        p += 2
        v |= (w & 0x7FFF) << shift
        shift += 15
        if not w & 0x8000:
            return v, p


def read_umc(b, p):
    v, shift = 0, 0
    while True:
        c = b[p]
        p += 1
        v |= (c & 0x7F) << shift
        shift += 7
        if not c & 0x80:
            return v, p


def read_mc(b, p):
    v, shift = 0, 0
    while True:
        c = b[p]
        p += 1
        if not c & 0x80:
            v |= (c & 0x3F) << shift
            return (-v if c & 0x40 else v), p
        v |= (c & 0x7F) << shift
        shift += 7


def object_type(b, p):
    """The BS type at the start of an object's bits."""
    bits = ''.join(f'{x:08b}' for x in b[p:p + 4])
    code = bits[:2]
    if code == '00':
        lo, hi = int(bits[2:10], 2), int(bits[10:18], 2)
        return lo | hi << 8
    if code == '01':
        return int(bits[2:10], 2)
    return 0 if code == '10' else 256


# Tables the reader takes and the entity types; dictionaries, layouts and the like are left out.
KEEP = set(range(1, 48)) | {49, 51, 53, 57, 77, 498}


def umc(v):
    out = bytearray()
    while True:
        c = v & 0x7F
        v >>= 7
        if v:
            out.append(c | 0x80)
        else:
            out.append(c)
            return bytes(out)


def mc(v):
    neg, v = v < 0, abs(v)
    out = bytearray()
    while v >= 0x40:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v | (0x40 if neg else 0))
    return bytes(out)


def main():
    src = open(sys.argv[1], 'rb').read()
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 600
    assert src[:6] == b'AC1015'
    count = struct.unpack_from('<I', src, 0x15)[0]
    loc = {}
    for k in range(count):
        num, at, size = struct.unpack_from('<BII', src, 0x19 + 9 * k)
        loc[num] = (at, size)
    # The object map.
    at, size = loc[2]
    entries, p = [], at
    while True:
        n = src[p] << 8 | src[p + 1]
        if n <= 2:
            break
        q, h, o = p + 2, 0, 0
        while q < p + n:
            dh, q = read_umc(src, q)
            do, q = read_mc(src, q)
            h += dh
            o += do
            entries.append((h, o))
        p += n + 2
    # Kept objects, copied whole (size, data, checksum).
    head_end = 0x19 + 9 * 3 + 2 + 16
    out = bytearray(src[:head_end])
    sections = {}
    for num in (0, 1):
        a, s = loc[num]
        sections[num] = (len(out), s)
        out += src[a:a + s]
    kept = []
    for h, o in entries:
        s, q = read_ms(src, o)
        if s > limit or object_type(src, q) not in KEEP:
            continue
        kept.append((h, len(out)))
        out += src[o:q + s + 2]
    # The new object map: sections of at most 2032 bytes, each with its (unchecked) checksum.
    mapped = bytearray()
    i, last_h, last_o = 0, 0, 0
    while i < len(kept):
        body = bytearray()
        while i < len(kept) and len(body) < 2000:
            h, o = kept[i]
            body += umc(h - last_h) + mc(o - last_o)
            last_h, last_o = h, o
            i += 1
        mapped += struct.pack('>H', len(body) + 2) + body + b'\0\0'
        last_h, last_o = 0, 0
    mapped += b'\x00\x02\x00\x00'
    map_at = len(out)
    out += mapped
    # Three locators: header variables, classes, object map.
    struct.pack_into('<I', out, 0x15, 3)
    for k, num in enumerate((0, 1, 2)):
        a, s = sections[num] if num != 2 else (map_at, len(mapped))
        struct.pack_into('<BII', out, 0x19 + 9 * k, num, a, s)
    out[0x19 + 27:0x19 + 27 + 2] = b'\0\0'
    out[0x19 + 29:0x19 + 29 + 16] = src[0x19 + 9 * count + 2:0x19 + 9 * count + 18]
    open(sys.argv[2], 'wb').write(out)
    print(f'{len(kept)} of {len(entries)} objects, {len(out)} bytes')


main()
