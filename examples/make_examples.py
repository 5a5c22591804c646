#!/usr/bin/env python3
"""Builds the small example library in examples/library.

Every page is a tiny PNG drawn here (coloured stripes), so the archives are a
few kilobytes each. Entry times are fixed, so running the script again gives
the same bytes. Run it from anywhere: python3 examples/make_examples.py
"""
import pathlib
import struct
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
LIBRARY = HERE / "library"
STAMP = (2024, 1, 1, 12, 0, 0)


def png(width, height, colours):
    """A PNG of horizontal stripes, one per colour, 8-bit RGB."""
    rows = b""
    for y in range(height):
        r, g, b = colours[y * len(colours) // height]
        rows += b"\x00" + bytes((r, g, b)) * width

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def comicinfo(**fields):
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<ComicInfo xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
             'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">']
    lines += [f"  <{name}>{value}</{name}>" for name, value in fields.items()]
    lines.append("</ComicInfo>")
    return ("\n".join(lines) + "\n").encode("utf-8")


def archive(relative, palette, pages=3, info=None, method=zipfile.ZIP_STORED):
    path = LIBRARY / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w") as zf:
        for page in range(pages):
            colours = palette[page:] + palette[:page]
            item = zipfile.ZipInfo(f"{page + 1:03d}.png", STAMP)
            item.compress_type = method
            zf.writestr(item, png(16, 24, colours))
        if info is not None:
            item = zipfile.ZipInfo("ComicInfo.xml", STAMP)
            item.compress_type = method
            zf.writestr(item, info)


def main():
    sea = [(20, 40, 90), (40, 90, 160), (230, 220, 170), (250, 250, 250)]
    paper = [(200, 60, 40), (240, 180, 60), (30, 30, 30)]
    radio = [(90, 110, 90), (180, 200, 170), (40, 50, 40)]

    archive("Moonlit Harbor/Moonlit Harbor v01.cbz", sea,
            info=comicinfo(Title="Moonlit Harbor", Series="Moonlit Harbor", Volume="1",
                           Writer="Ana Reyes", LanguageISO="en"))
    archive("Moonlit Harbor/Moonlit Harbor v02.cbz", sea[::-1],
            info=comicinfo(Title="Moonlit Harbor", Series="Moonlit Harbor", Volume="2"))
    archive("Moonlit Harbor/Specials/Moonlit Harbor Sketchbook.cbz", sea[1:], pages=2)
    for chapter in (1, 2, 3):
        archive(f"Quiet Signals/Quiet Signals - {chapter:02d}.cbz", radio[chapter - 1:] + radio,
                method=zipfile.ZIP_DEFLATED)
    archive("Paper Lanterns/Paper Lanterns (2019).cbz", paper, pages=4,
            info=comicinfo(Title="Paper Lanterns", Series="Paper Lanterns", Writer="Min-jun Seo",
                           Genre="Drama", Summary="Letters &amp; lanterns on a river town's last summer."),
            method=zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
