#!/usr/bin/env python3
"""Draws the extension's toolbar icons into extension/icons/: a 3 x 3 grid
of cells with three of them picked, in colour (signed in) and in grey (every
other state), at 16, 32, 48 and 128 pixels. Python's standard library only;
run it by hand after changing the drawing, and commit the PNG files.

    python3 scripts/make-extension-icons.py
"""

import struct
import zlib
from pathlib import Path

TARGET = Path(__file__).resolve().parent.parent / "extension" / "icons"
SIZES = (16, 32, 48, 128)
SUPERSAMPLE = 4
PICKED = {(0, 0), (1, 2), (2, 1)}
LOOKS = {
    "gridkey": {"tile": (30, 107, 58), "cell": (236, 244, 238), "picked": (245, 179, 1)},
    "gridkey-off": {"tile": (95, 99, 104), "cell": (232, 234, 237), "picked": (174, 178, 184)},
}


def inside_rounded(x, y, left, top, size, radius):
    """Whether the point lies in the rounded square at (left, top)."""
    right, bottom = left + size, top + size
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y, look):
    """The colour at a point of the unit square, or None (transparent)."""
    if not inside_rounded(x, y, 0.0, 0.0, 1.0, 0.2):
        return None
    margin, gap = 0.14, 0.05
    cell = (1.0 - 2 * margin - 2 * gap) / 3
    for row in range(3):
        for column in range(3):
            left, top = margin + column * (cell + gap), margin + row * (cell + gap)
            if inside_rounded(x, y, left, top, cell, cell * 0.22):
                return look["picked"] if (row, column) in PICKED else look["cell"]
    return look["tile"]


def pixels(size, look):
    rows = []
    fine = size * SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total, alpha = [0, 0, 0], 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    colour = colour_at((px * SUPERSAMPLE + sx + 0.5) / fine, (py * SUPERSAMPLE + sy + 0.5) / fine, look)
                    if colour is not None:
                        total = [t + c for t, c in zip(total, colour)]
                        alpha += 1
            average = [round(t / alpha) for t in total] if alpha else [0, 0, 0]
            row += bytes(average) + bytes([round(255 * alpha / SUPERSAMPLE ** 2)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    TARGET.mkdir(parents=True, exist_ok=True)
    for name, look in LOOKS.items():
        for size in SIZES:
            (TARGET / f"{name}-{size}.png").write_bytes(png(size, pixels(size, look)))
    print(f"wrote {len(LOOKS) * len(SIZES)} icons to {TARGET}")


if __name__ == "__main__":
    main()
