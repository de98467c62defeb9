#!/usr/bin/env python3
"""Draws the Windows host's icon (src/host/win32/trelvix_quorrel.ico) from the brand mark of
src/app/assets/branding: the rounded square with its blue-to-green gradient and the white stroke.
Seven 32-bit images, 256 (PNG) and 128, 64, 48, 32, 24, 16 (bitmaps), each drawn at its own size
with 4x4 samples per pixel. Standard library only; run it again after the mark changes.

    tools/make_host_icon.py [output.ico]
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (256, 128, 64, 48, 32, 24, 16)
SAMPLES = 4
# The mark in the SVG's own units: a 48 x 48 square with corner radius 12.
UNITS = 48.0
RADIUS = 12.0
START = (0x3B, 0x82, 0xF6)
END = (0x05, 0x96, 0x69)
STROKE_HALF_WIDTH = 3.0  # stroke-width 6, round caps and joins


def stroke_segments():
    # M14 16 H34   M24 16 V29 Q24 35 30.5 35
    segments = [((14.0, 16.0), (34.0, 16.0)), ((24.0, 16.0), (24.0, 29.0))]
    previous = (24.0, 29.0)
    steps = 24
    for i in range(1, steps + 1):
        t = i / steps
        x = (1 - t) ** 2 * 24.0 + 2 * (1 - t) * t * 24.0 + t * t * 30.5
        y = (1 - t) ** 2 * 29.0 + 2 * (1 - t) * t * 35.0 + t * t * 35.0
        segments.append((previous, (x, y)))
        previous = (x, y)
    return segments


SEGMENTS = stroke_segments()


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def in_rounded_square(x, y):
    if not (0 <= x <= UNITS and 0 <= y <= UNITS):
        return False
    cx = min(max(x, RADIUS), UNITS - RADIUS)
    cy = min(max(y, RADIUS), UNITS - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS * RADIUS


def on_stroke(x, y):
    if not (11.0 <= x <= 37.0 and 13.0 <= y <= 38.0):
        return False
    return any(distance_to_segment(x, y, a, b) <= STROKE_HALF_WIDTH for a, b in SEGMENTS)


def render(size):
    """Rows of (r, g, b, a), top row first, straight (not premultiplied) alpha."""
    rows = []
    scale = UNITS / size
    for py in range(size):
        row = []
        for px in range(size):
            covered = white = 0
            red = green = blue = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    if not in_rounded_square(x, y):
                        continue
                    covered += 1
                    if on_stroke(x, y):
                        white += 1
                        red += 255
                        green += 255
                        blue += 255
                    else:
                        t = max(0.0, min(1.0, (x + y) / (2 * UNITS)))
                        red += START[0] + (END[0] - START[0]) * t
                        green += START[1] + (END[1] - START[1]) * t
                        blue += START[2] + (END[2] - START[2]) * t
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / (SAMPLES * SAMPLES))
                row.append((round(red / covered), round(green / covered), round(blue / covered),
                            alpha))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(rows):
    size = len(rows)
    # The height counts the colour image and its mask, as icons store them.
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main():
    root = Path(__file__).resolve().parent.parent
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src/host/win32/trelvix_quorrel.ico"
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size == 256 else bitmap(rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    output.write_bytes(directory + entries + b"".join(data for _, data in images))
    print(f"{output}: {len(images)} images")


if __name__ == "__main__":
    main()
