#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the character picture from its pixel map ponkichi.txt.

Outputs, beside this script unless told otherwise:
  ponkichi.bmp  4-bit Windows bitmap, the resource the program paints (purple = key colour)
  ponkichi.png  the same pixels as a 4-bit indexed PNG
  ../help/images/ponkichi.png  a copy for the help pages with the key colour transparent
Run it again after editing ponkichi.txt and commit the outputs. Python's standard library only.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 45, 31
KEY = (0x80, 0x00, 0x80)


def read_map(path):
    palette, letters, rows, section = [], {}, [], None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#") or not line.strip():
                continue
            if line in ("palette", "pixels"):
                section = line
                continue
            if section == "palette":
                letter, rgb = line.split()[:2]
                if len(letter) != 1 or letter in letters or len(rgb) != 6:
                    sys.exit(f"{path}:{number}: bad palette line")
                letters[letter] = len(palette)
                palette.append(tuple(int(rgb[i : i + 2], 16) for i in (0, 2, 4)))
            elif section == "pixels":
                unknown = set(line) - set(letters)
                if len(line) != WIDTH or unknown:
                    sys.exit(f"{path}:{number}: a row must be {WIDTH} known letters")
                rows.append([letters[c] for c in line])
            else:
                sys.exit(f"{path}:{number}: text before 'palette'")
    if len(palette) != 16 or len(rows) != HEIGHT:
        sys.exit(f"{path}: needs 16 colours and {HEIGHT} rows")
    if KEY not in palette:
        sys.exit(f"{path}: the purple key colour is missing")
    return palette, rows


def nibbles(row):
    padded = row + [0] * (len(row) % 2)
    return bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))


def bmp(palette, rows):
    stride = (WIDTH * 4 + 31) // 32 * 4
    pixels = b"".join(nibbles(r).ljust(stride, b"\0") for r in reversed(rows))
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    return header + info + colours + pixels


def png(palette, rows, transparent_index=None):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + nibbles(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 4, 3, 0, 0, 0))
    out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if transparent_index is not None:
        out += chunk(b"tRNS", bytes(0 if i == transparent_index else 255 for i in range(16)))
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    return out + chunk(b"IEND", b"")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    palette, rows = read_map(os.path.join(here, "ponkichi.txt"))
    outputs = {
        os.path.join(here, "ponkichi.bmp"): bmp(palette, rows),
        os.path.join(here, "ponkichi.png"): png(palette, rows),
        os.path.join(here, "..", "help", "images", "ponkichi.png"): png(palette, rows, palette.index(KEY)),
    }
    for path, data in outputs.items():
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
