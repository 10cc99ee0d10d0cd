#!/usr/bin/env python3
"""Writes vantrel.ico: a white arrow on a dark rounded square.

Seven images: 48, 32 and 16 px with a 256-colour palette (for shells and
dialogs that still ask for palettised icons), then 256, 48, 32 and 16 px in
32-bit colour with alpha. The 256 px image is stored as PNG, the rest as BMP.

Standard library only, and the output depends on nothing but this file, so
running it again gives the same picture.

Usage: make_icon.py [output]   (default: vantrel.ico next to this script)
"""

import os
import struct
import sys
import zlib

BACKGROUND = (0x26, 0x2B, 0x33)
FOREGROUND = (0xFF, 0xFF, 0xFF)

# (size, bits per pixel), in the order they appear in the file.
IMAGES = [(48, 8), (32, 8), (16, 8), (256, 32), (48, 32), (32, 32), (16, 32)]

# Palettised images blend the arrow's edge over the background in this many
# steps; every other palette entry stays black and unused.
PALETTE_STEPS = 16


# --- Artwork, in unit coordinates: x right, y down, the icon is [0,1]^2. ---

MARGIN = 0.04
CORNER = 0.18

# Arrow pointing right: a shaft and a triangular head.
SHAFT_X0, SHAFT_X1 = 0.22, 0.56
SHAFT_Y0, SHAFT_Y1 = 0.41, 0.59
HEAD_X0, HEAD_X1 = 0.50, 0.80
HEAD_Y0, HEAD_Y1 = 0.24, 0.76


def in_square(x, y):
    lo, hi = MARGIN, 1.0 - MARGIN
    if x < lo or x > hi or y < lo or y > hi:
        return False
    # Distance from the nearest corner centre decides the rounded corners.
    cx = min(max(x, lo + CORNER), hi - CORNER)
    cy = min(max(y, lo + CORNER), hi - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def in_arrow(x, y):
    if SHAFT_X0 <= x <= SHAFT_X1 and SHAFT_Y0 <= y <= SHAFT_Y1:
        return True
    if x < HEAD_X0 or x > HEAD_X1:
        return False
    mid = (HEAD_Y0 + HEAD_Y1) / 2.0
    half = (HEAD_Y1 - HEAD_Y0) / 2.0 * (HEAD_X1 - x) / (HEAD_X1 - HEAD_X0)
    return abs(y - mid) <= half


def coverage(size):
    """Per pixel (square, arrow) coverage in [0,1], rows top to bottom."""
    n = 4 if size > 64 else 8  # samples per axis
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            sq = ar = 0
            for sy in range(n):
                y = (py + (sy + 0.5) / n) / size
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    if in_square(x, y):
                        sq += 1
                        if in_arrow(x, y):
                            ar += 1
            row.append((sq / (n * n), ar / (n * n)))
        rows.append(row)
    return rows


def rgba_pixels(size):
    """Straight (not premultiplied) RGBA, rows top to bottom."""
    out = []
    for row in coverage(size):
        line = []
        for sq, ar in row:
            if sq == 0:
                line.append((0, 0, 0, 0))
                continue
            t = ar / sq
            rgb = tuple(round(b + (f - b) * t) for b, f in zip(BACKGROUND, FOREGROUND))
            line.append(rgb + (round(255 * sq),))
        out.append(line)
    return out


# --- Encoders. ---

def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def and_mask(size, opaque):
    """1-bit mask, bottom row first; a set bit lets the desktop show through."""
    stride = row_bytes(size)
    out = bytearray()
    for y in reversed(range(size)):
        line = bytearray(stride)
        for x in range(size):
            if not opaque[y][x]:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def bmp_header(size, bpp, image_bytes):
    # Height counts the colour image and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, image_bytes, 0, 0, 0, 0)


def bmp32(size, pixels):
    stride = row_bytes(size * 32)
    xor = b"".join(bytes(c for r, g, b, a in pixels[y] for c in (b, g, r, a))
                   for y in reversed(range(size)))
    mask = and_mask(size, [[p[3] > 0 for p in row] for row in pixels])
    assert len(xor) == stride * size
    return bmp_header(size, 32, len(xor) + len(mask)) + xor + mask


def palette():
    entries = []
    for i in range(PALETTE_STEPS):
        t = i / (PALETTE_STEPS - 1)
        entries.append(tuple(round(b + (f - b) * t) for b, f in zip(BACKGROUND, FOREGROUND)))
    entries += [(0, 0, 0)] * (256 - len(entries))
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)


def bmp8(size):
    cov = coverage(size)
    # No alpha here: a pixel is either drawn or masked out.
    opaque = [[sq >= 0.5 for sq, ar in row] for row in cov]
    stride = row_bytes(size * 8)
    xor = bytearray()
    for y in reversed(range(size)):
        line = bytearray(stride)
        for x in range(size):
            sq, ar = cov[y][x]
            if opaque[y][x]:
                line[x] = round(min(ar / sq, 1.0) * (PALETTE_STEPS - 1))
        xor += line
    mask = and_mask(size, opaque)
    return bmp_header(size, 8, len(xor) + len(mask)) + palette() + bytes(xor) + mask


def icon_file():
    blobs = []
    for size, bpp in IMAGES:
        if bpp == 8:
            blobs.append(bmp8(size))
        elif size >= 256:
            blobs.append(png(size, rgba_pixels(size)))
        else:
            blobs.append(bmp32(size, rgba_pixels(size)))

    out = struct.pack("<HHH", 0, 1, len(IMAGES))
    offset = 6 + 16 * len(IMAGES)
    for (size, bpp), blob in zip(IMAGES, blobs):
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "vantrel.ico")
    with open(target, "wb") as f:
        f.write(icon_file())


if __name__ == "__main__":
    main()
