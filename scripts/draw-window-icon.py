#!/usr/bin/env python3
"""Draws the window's 32 x 32 icon, src/shell/window_icon.png, from the page's mark (ui/public/tarnovelle.svg):
a paper-coloured rounded square with the sage bar and two ink lines. Each pixel is sampled 16 x 16 times, so the
edges are smooth. Run it again only when the mark changes; the build compiles the PNG in as it is."""

import struct
import sys
import zlib
from pathlib import Path

SIZE = 32
SAMPLES = 16

PAPER = (0xF4, 0xEF, 0xE6)
SAGE = (0x4F, 0x68, 0x49)
INK = (0x3A, 0x32, 0x2A)


def in_rounded_rect(x, y, left, top, width, height, radius):
    if not (left <= x <= left + width and top <= y <= top + height):
        return False
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_round_line(x, y, x0, x1, line_y, width):
    cx = min(max(x, x0), x1)
    return (x - cx) ** 2 + (y - line_y) ** 2 <= (width / 2) ** 2


SHAPES = [
    (PAPER, lambda x, y: in_rounded_rect(x, y, 0, 0, 32, 32, 7)),
    (SAGE, lambda x, y: in_rounded_rect(x, y, 9, 5, 5, 22, 1.2)),
    (INK, lambda x, y: in_round_line(x, y, 17, 24, 9, 1.6)),
    (INK, lambda x, y: in_round_line(x, y, 17, 22, 14, 1.6)),
]


def pixel(px, py):
    # Straight (not premultiplied) colour over a transparent ground, shapes painted in order.
    red = green = blue = alpha = 0.0
    for colour, inside in SHAPES:
        hits = 0
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                    hits += 1
        cover = hits / (SAMPLES * SAMPLES)
        if cover == 0:
            continue
        out_alpha = cover + alpha * (1 - cover)
        red = (colour[0] * cover + red * alpha * (1 - cover)) / out_alpha
        green = (colour[1] * cover + green * alpha * (1 - cover)) / out_alpha
        blue = (colour[2] * cover + blue * alpha * (1 - cover)) / out_alpha
        alpha = out_alpha
    return bytes(round(v) for v in (red, green, blue, alpha * 255))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    png = (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(rows, 9))
        + chunk(b"IEND", b"")
    )
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src/shell/window_icon.png"
    out.write_bytes(png)


if __name__ == "__main__":
    main()
