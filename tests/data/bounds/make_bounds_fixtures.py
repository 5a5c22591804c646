#!/usr/bin/env python3
"""Writes the archives of zeros that the rewrite's bounds are tested with.

zeros-4x1GiB-bzip2.cbz: four bzip2 entries of 1 GiB of zeros each, a few
kilobytes in all: a decompression bomb that a rewrite must refuse.
zeros-100MiB-bzip2.cbz: one bzip2 entry of 100 MiB of zeros, within the
bomb bounds, too large for a small file system.
zeros-8x192MiB-bzip2.cbz: eight bzip2 entries of 192 MiB of zeros each,
every one within the bound of a single entry, 1.5 GiB in a few kilobytes:
a decompression bomb as a whole.

Deterministic: every entry carries the same time stamp.
    python3 make_bounds_fixtures.py <folder>
"""
import os
import sys
import zipfile

CHUNK = bytes(1 << 24)
STAMP = (2024, 1, 1, 0, 0, 0)


def write_zeros(archive, name, size):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_BZIP2
    with archive.open(info, "w", force_zip64=size > 0x7FFFFFFF) as entry:
        for _ in range(size // len(CHUNK)):
            entry.write(CHUNK)


def main(folder):
    with zipfile.ZipFile(os.path.join(folder, "zeros-4x1GiB-bzip2.cbz"), "w") as archive:
        for index in range(1, 5):
            write_zeros(archive, "pages/%03d.bmp" % index, 1 << 30)
    with zipfile.ZipFile(os.path.join(folder, "zeros-100MiB-bzip2.cbz"), "w") as archive:
        write_zeros(archive, "pages/001.bmp", 100 << 20)
    with zipfile.ZipFile(os.path.join(folder, "zeros-8x192MiB-bzip2.cbz"), "w") as archive:
        for index in range(1, 9):
            write_zeros(archive, "pages/%03d.bmp" % index, 192 << 20)


if __name__ == "__main__":
    main(sys.argv[1])
