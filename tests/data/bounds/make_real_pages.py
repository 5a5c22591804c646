#!/usr/bin/env python3
"""Writes archives of pages like those of real comics, deflated at the
highest level (the smallest archive, so the largest expansion a rewrite can
meet), for measuring the rewrite's bomb bounds against:

  jpeg.cbz         baseline JPEG pages (grayscale, quality 85)
  png.cbz          PNG line art (RGB, deflated inside the PNG)
  bmp-lineart.cbz  24-bit BMP line art: white paper, panel borders, strokes
  bmp-gray.cbz     8-bit BMP line art
  bmp-scan.cbz     8-bit BMP of a scanned page: paper grain and strokes
  text.cbz         plain text pages

Deterministic (a fixed seed, one time stamp). Standard library only.
    python3 make_real_pages.py <folder>
"""
import math
import os
import random
import struct
import sys
import zipfile
import zlib

STAMP = (2024, 1, 1, 0, 0, 0)
PAGES = 3


def drawn_page(rng, width, height, grain):
    """A page as rows of gray levels: paper (with grain), panels, strokes."""
    rows = [bytearray(255 - rng.randrange(grain + 1) if grain else 255 for _ in range(width)) for _ in range(height)]
    for y in range(height):
        for x in (width // 20, width // 2, width - width // 20):
            rows[y][x] = rows[y][x + 1] = 0
    for y in (height // 20, height // 2, height - height // 20):
        rows[y][:] = rows[y + 1][:] = bytes(width)
    for _ in range(width * height // 700):
        x, y = rng.randrange(width - 40), rng.randrange(height)
        for i in range(rng.randrange(4, 40)):
            rows[y][x + i] = rng.randrange(90)
    return rows


def bmp(rows, channels):
    width, height = len(rows[0]), len(rows)
    stride = (width * channels + 3) & ~3
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256)) if channels == 1 else b""
    pixels = b"".join(
        (bytes(row) if channels == 1 else bytes(v for g in row for v in (g, g, g))).ljust(stride, b"\0")
        for row in reversed(rows))
    offset = 14 + 40 + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, channels * 8, 0, len(pixels), 2835, 2835,
                        256 if channels == 1 else 0, 0) + palette + pixels)


def png(rows):
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + bytes(v for g in row for v in (g, g, g)) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# Baseline JPEG, grayscale: the tables of the standard's annex K.
LUMINANCE = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
             14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
ZIGZAG = sorted(range(64), key=lambda i: (i // 8 + i % 8, (i // 8) if (i // 8 + i % 8) % 2 else (i % 8)))
DC_COUNTS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
AC_COUNTS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_VALUES = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435"
    "363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798"
    "999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4"
    "f5f6f7f8f9fa")


def huffman_codes(counts, values):
    codes, code, k = {}, 0, 0
    for length, count in enumerate(counts, 1):
        for _ in range(count):
            codes[values[k]] = (code, length)
            code, k = code + 1, k + 1
        code <<= 1
    return codes


class Bits:
    def __init__(self):
        self.out, self.value, self.count = bytearray(), 0, 0

    def put(self, value, length):
        self.value, self.count = (self.value << length) | (value & ((1 << length) - 1)), self.count + length
        while self.count >= 8:
            byte = (self.value >> (self.count - 8)) & 0xFF
            self.out += b"\xff\x00" if byte == 0xFF else bytes((byte,))
            self.count -= 8

    def flush(self):
        if self.count:
            self.put(0x7F, 8 - self.count)


def magnitude(value):
    size = abs(value).bit_length()
    return size, value if value >= 0 else value + (1 << size) - 1


def jpeg(rows, quality=85):
    width, height = len(rows[0]), len(rows)
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    table = [min(255, max(1, (q * scale + 50) // 100)) for q in LUMINANCE]
    cosines = [[(math.sqrt(0.125) if u == 0 else 0.5) * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
               for u in range(8)]
    dc_codes, ac_codes = huffman_codes(DC_COUNTS, DC_VALUES), huffman_codes(AC_COUNTS, AC_VALUES)
    bits, previous = Bits(), 0
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            block = [[rows[min(by + y, height - 1)][min(bx + x, width - 1)] - 128 for x in range(8)] for y in range(8)]
            rows_done = [[sum(c[x] * line[x] for x in range(8)) for c in cosines] for line in block]
            coefficients = [sum(cosines[v][y] * rows_done[y][u] for y in range(8)) for v in range(8) for u in range(8)]
            quantized = [int(round(coefficients[i] / table[i])) for i in range(64)]
            zz = [quantized[i] for i in ZIGZAG]
            size, code = magnitude(zz[0] - previous)
            previous = zz[0]
            bits.put(*dc_codes[size])
            bits.put(code, size)
            run = 0
            for value in zz[1:]:
                if value == 0:
                    run += 1
                    continue
                while run > 15:
                    bits.put(*ac_codes[0xF0])
                    run -= 16
                size, code = magnitude(value)
                bits.put(*ac_codes[(run << 4) | size])
                bits.put(code, size)
                run = 0
            if run:
                bits.put(*ac_codes[0x00])
    bits.flush()

    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data

    return (b"\xff\xd8" + segment(0xE0, b"JFIF\0\1\1\0\0\1\0\1\0\0") +
            segment(0xDB, b"\0" + bytes(table[i] for i in ZIGZAG)) +
            segment(0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\1\x11\0") +
            segment(0xC4, b"\x00" + bytes(DC_COUNTS) + bytes(DC_VALUES)) +
            segment(0xC4, b"\x10" + bytes(AC_COUNTS) + AC_VALUES) + segment(0xDA, b"\1\1\0\0\x3f\0") +
            bytes(bits.out) + b"\xff\xd9")


def text_page(rng):
    words = ("the of and to in a is that for it as was with be by on not he this are or his from at which but "
             "have an they you were her she there one all we their can has more will would when who if out so "
             "harbor lantern river summer letter night signal quiet moon tide").split()
    lines = []
    for _ in range(60):
        lines.append(" ".join(rng.choice(words) for _ in range(rng.randrange(8, 14))).capitalize() + ".")
    return ("\n".join(lines) + "\n").encode()


def write(folder, name, extension, pages):
    with zipfile.ZipFile(os.path.join(folder, name), "w") as archive:
        for index, page in enumerate(pages, 1):
            info = zipfile.ZipInfo("%03d.%s" % (index, extension), STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, page, compresslevel=9)


def main(folder):
    rng = random.Random(2024)
    write(folder, "jpeg.cbz", "jpg", [jpeg(drawn_page(rng, 256, 384, 12)) for _ in range(PAGES)])
    write(folder, "png.cbz", "png", [png(drawn_page(rng, 600, 900, 0)) for _ in range(PAGES)])
    write(folder, "bmp-lineart.cbz", "bmp", [bmp(drawn_page(rng, 1200, 1800, 0), 3) for _ in range(PAGES)])
    write(folder, "bmp-gray.cbz", "bmp", [bmp(drawn_page(rng, 1200, 1800, 0), 1) for _ in range(PAGES)])
    write(folder, "bmp-scan.cbz", "bmp", [bmp(drawn_page(rng, 1200, 1800, 24), 1) for _ in range(PAGES)])
    write(folder, "text.cbz", "txt", [text_page(rng) for _ in range(PAGES)])


if __name__ == "__main__":
    main(sys.argv[1])
