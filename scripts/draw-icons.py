#!/usr/bin/env python3
"""Draws the program's icons from the page's mark (ui/public/tarnovelle.svg): a paper-coloured rounded square with
the sage bar and two ink lines. It writes the window's 32 x 32 icon, src/shell/window_icon.png, which the build
compiles in, and the installed icons data/icons/hicolor/{32x32,128x128,256x256}/apps/com.brauk.pelorquine.png.
Each pixel is sampled 16 x 16 times at 32 pixels and 4 x 4 times at the larger sizes, so the edges are smooth. Run
it again only when the mark changes; the build takes the PNGs as they are."""

import struct
import zlib
from pathlib import Path

MARK = 32  # the mark's own units: its viewBox is 32 x 32
INSTALLED_SIZES = (32, 128, 256)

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


def pixel(px, py, size):
    # Straight (not premultiplied) colour over a transparent ground, shapes painted in order.
    samples = 16 if size <= MARK else 4
    scale = MARK / size
    red = green = blue = alpha = 0.0
    for colour, inside in SHAPES:
        hits = 0
        for sy in range(samples):
            for sx in range(samples):
                if inside((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale):
                    hits += 1
        cover = hits / (samples * samples)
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


def png(size):
    rows = b"".join(b"\0" + b"".join(pixel(x, y, size) for x in range(size)) for y in range(size))
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(rows, 9))
        + chunk(b"IEND", b"")
    )


def main():
    root = Path(__file__).resolve().parent.parent
    (root / "src/shell/window_icon.png").write_bytes(png(MARK))
    for size in INSTALLED_SIZES:
        out = root / f"data/icons/hicolor/{size}x{size}/apps/com.brauk.pelorquine.png"
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_bytes(png(size))


if __name__ == "__main__":
    main()
