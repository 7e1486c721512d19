#!/usr/bin/env python3
"""Draws the program icon, lumaro.ico, beside this file: four corner brackets around a filled dot,
coral on slate, at the sizes Windows asks for. Standard library only; run it after changing the
drawing and commit the result."""
import os
import struct
import sys
import zlib

CORAL = (0xE8, 0x4A, 0x5F)
SLATE = (0x2A, 0x36, 0x3B)
SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SUPERSAMPLE = 8


def shapes(size):
    """The drawing in pixel units: a rounded background square, the brackets, the dot."""
    s = float(size)
    margin = 0.19 * s
    arm = 0.23 * s
    thick = max(0.085 * s, 1.6)
    if size <= 48:  # whole pixels keep the small sizes crisp
        margin, arm, thick = round(margin), round(arm), max(round(thick), 2)
    lo, hi = margin, s - margin
    rects = []
    for cx, dx in ((lo, 1), (hi, -1)):
        for cy, dy in ((lo, 1), (hi, -1)):
            x0, x1 = sorted((cx, cx + dx * arm))
            y0, y1 = sorted((cy, cy + dy * thick))
            rects.append((x0, y0, x1, y1))  # horizontal arm
            x0, x1 = sorted((cx, cx + dx * thick))
            y0, y1 = sorted((cy, cy + dy * arm))
            rects.append((x0, y0, x1, y1))  # vertical arm
    dot = (s / 2, s / 2, max(0.12 * s, 1.8))
    corner = 0.18 * s
    return corner, rects, dot


def inside_rounded(x, y, size, r):
    cx = min(max(x, r), size - r)
    cy = min(max(y, r), size - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(size):
    """RGBA rows, top row first, straight (not premultiplied) alpha."""
    corner, rects, (dx, dy, dr) = shapes(size)
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            bg = fg = 0
            for sy in range(n):
                y = py + (sy + 0.5) / n
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    if not inside_rounded(x, y, size, corner):
                        continue
                    bg += 1
                    if (x - dx) ** 2 + (y - dy) ** 2 <= dr * dr or any(
                            x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in rects):
                        fg += 1
            a = bg / (n * n)
            if bg == 0:
                row += bytes(4)
                continue
            t = fg / bg
            rgb = [round(SLATE[i] + (CORAL[i] - SLATE[i]) * t) for i in range(3)]
            row += bytes(rgb + [round(255 * a)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):  # bottom-up, BGRA
        for i in range(0, len(r), 4):
            pixels += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        d = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", d, d, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "lumaro.ico"), "wb") as f:
        f.write(out)
    if len(sys.argv) > 1:  # a PNG of the largest size, to look at
        with open(sys.argv[1], "wb") as f:
            f.write(images[-1][1])


if __name__ == "__main__":
    main()
