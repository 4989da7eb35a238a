#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_exif: small TIFF structures in both byte orders that reach every
directory the reader knows (IFD0, EXIF, interoperability, GPS, IFD1 with a JPEG or raw thumbnail),
plus a few broken ones (a loop, an offset past the end, a huge count). Run from anywhere:
    python3 fuzz/make_exif_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_exif")

SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}
FORMATS = {1: "B", 2: "B", 3: "H", 4: "I", 5: "I", 6: "b", 7: "B", 8: "h", 9: "i", 10: "i", 11: "f", 12: "d", 13: "I"}


class Tiff:
    """Lays out directories one after the other; values longer than 4 bytes follow each one."""

    def __init__(self, big):
        self.e = ">" if big else "<"
        self.buf = bytearray((b"MM\0*" if big else b"II*\0") + struct.pack(self.e + "I", 8))

    def pack(self, typ, values):
        if typ in (1, 2, 6, 7):
            return bytes(values)
        if typ in (5, 10):
            return b"".join(struct.pack(self.e + FORMATS[typ] * 2, *v) for v in values)
        return b"".join(struct.pack(self.e + FORMATS[typ], v) for v in values)

    def ifd(self, entries, next_offset=0):
        """entries: (tag, type, values) with values a list (bytes for byte types). Returns
        (offset, {tag: position of the value field}) so pointers can be patched later."""
        if len(self.buf) % 2:
            self.buf += b"\0"
        at = len(self.buf)
        entries = sorted(entries)
        self.buf += struct.pack(self.e + "H", len(entries)) + bytes(12 * len(entries))
        self.buf += struct.pack(self.e + "I", next_offset)
        fields = {}
        for i, (tag, typ, values) in enumerate(entries):
            data = self.pack(typ, values)
            count = len(data) // SIZES[typ]
            p = at + 2 + 12 * i
            struct.pack_into(self.e + "HHI", self.buf, p, tag, typ, count)
            fields[tag] = p + 8
            if len(data) <= 4:
                self.buf[p + 8:p + 8 + len(data)] = data
            else:
                if len(self.buf) % 2:
                    self.buf += b"\0"
                struct.pack_into(self.e + "I", self.buf, p + 8, len(self.buf))
                self.buf += data
        return at, fields

    def patch(self, position, value):
        struct.pack_into(self.e + "I", self.buf, position, value)


TINY_JPEG = bytes.fromhex("ffd8ffdb004300") + bytes(range(64)) + bytes.fromhex("ffd9")


def full(big, raw_thumbnail=False):
    t = Tiff(big)
    ifd0, f0 = t.ifd([
        (0x010F, 2, b"Maker\0"), (0x0110, 2, b"Model X\0"), (0x0112, 3, [6]),
        (0x011A, 5, [(72, 1)]), (0x011B, 5, [(72, 1)]), (0x0128, 3, [2]),
        (0x0132, 2, b"2020:01:02 03:04:05\0"), (0xC7AB, 7, b"private!"),
        (0x8769, 4, [0]), (0x8825, 4, [0]),
    ])
    exif, fe = t.ifd([
        (0x829A, 5, [(1, 250)]), (0x829D, 5, [(28, 10)]), (0x8827, 3, [400]),
        (0x9000, 7, b"0230"), (0x9003, 2, b"2020:01:02 03:04:05\0"),
        (0x9201, 10, [(-7, 3)]), (0x927C, 7, b"MAKERNOTE\x01\x02\x03\x04"),
        (0x9286, 7, b"ASCII\0\0\0hello"), (0xA002, 4, [3000]), (0xA003, 4, [2000]),
        (0xA005, 4, [0]),
    ])
    t.patch(f0[0x8769], exif)
    interop, _ = t.ifd([(0x0001, 2, b"R98\0"), (0x0002, 7, b"0100")])
    t.patch(fe[0xA005], interop)
    gps, _ = t.ifd([
        (0x0000, 1, [2, 3, 0, 0]), (0x0001, 2, b"N\0"), (0x0002, 5, [(48, 1), (51, 1), (2940, 100)]),
        (0x0005, 1, [0]), (0x0006, 5, [(35, 1)]), (0x001D, 2, b"2020:01:02\0"),
    ])
    t.patch(f0[0x8825], gps)
    if raw_thumbnail:
        pixels = bytes(range(2 * 2 * 3))
        ifd1, f1 = t.ifd([(0x0100, 3, [2]), (0x0101, 3, [2]), (0x0103, 3, [1]), (0x0106, 3, [2]),
                          (0x0111, 4, [0]), (0x0115, 3, [3]), (0x0117, 4, [len(pixels)])])
        t.patch(f1[0x0111], len(t.buf))
        t.buf += pixels
    else:
        ifd1, f1 = t.ifd([(0x0103, 3, [6]), (0x011A, 5, [(72, 1)]), (0x0201, 4, [0]),
                          (0x0202, 4, [len(TINY_JPEG)])])
        t.patch(f1[0x0201], len(t.buf))
        t.buf += TINY_JPEG
    t.patch(ifd0 + 2 + 12 * len(f0), ifd1)
    return bytes(t.buf)


def loop(big):
    t = Tiff(big)
    ifd0, f0 = t.ifd([(0x010F, 2, b"Loop\0"), (0x8769, 4, [8]), (0x8825, 4, [8])], next_offset=8)
    return bytes(t.buf)


def broken_offsets(big):
    t = Tiff(big)
    t.ifd([(0x010F, 2, b"A longer maker name\0"), (0x0110, 2, b"ok\0")])
    data = bytearray(t.buf)
    e = t.e
    struct.pack_into(e + "I", data, 8 + 2 + 8, 0xFFFFFFF0)  # Make's value far past the end
    return bytes(data)


def huge_count(big):
    t = Tiff(big)
    t.ifd([(0x0111, 4, [16]), (0x0112, 3, [1])])
    data = bytearray(t.buf)
    struct.pack_into(t.e + "I", data, 8 + 2 + 4, 0x40000001)  # count * 4 wraps 32 bits
    return bytes(data)


def tiff_file(big):
    """A tiny uncompressed TIFF image: strips and all, to exercise AppendTiffMetadata."""
    t = Tiff(big)
    pixels = bytes([255, 0, 0, 0, 255, 0])
    ifd0, f0 = t.ifd([(0x0100, 3, [2]), (0x0101, 3, [1]), (0x0102, 3, [8, 8, 8]), (0x0103, 3, [1]),
                      (0x0106, 3, [2]), (0x0111, 4, [0]), (0x0115, 3, [3]), (0x0116, 3, [1]),
                      (0x0117, 4, [len(pixels)]), (0x011A, 5, [(96, 1)]), (0x8769, 4, [0])])
    exif, _ = t.ifd([(0x9003, 2, b"2021:02:03 04:05:06\0")])
    t.patch(f0[0x8769], exif)
    t.patch(f0[0x0111], len(t.buf))
    t.buf += pixels
    return bytes(t.buf)


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {}
    for big in (False, True):
        order = "be" if big else "le"
        seeds[f"full-{order}"] = full(big)
        seeds[f"raw-thumbnail-{order}"] = full(big, raw_thumbnail=True)
        seeds[f"loop-{order}"] = loop(big)
        seeds[f"offset-past-end-{order}"] = broken_offsets(big)
        seeds[f"huge-count-{order}"] = huge_count(big)
        seeds[f"tiff-file-{order}"] = tiff_file(big)
    seeds["truncated-header"] = b"II*\0\x08\0"
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(seeds)} seeds to {OUT}")


if __name__ == "__main__":
    main()
