#!/usr/bin/python3
"""Draws gridkey's icon, a 3 x 3 grid of cells with one picked cell, and
writes it as icon.ico with images of 16 to 256 pixels.

The output depends only on this file: run it again and the bytes are the
same. Usage: make_icon.py [OUTPUT]  (default: icon.ico beside this script)
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 64, 128, 256)
# Sizes stored as PNG inside the .ico; the smaller ones as plain bitmaps,
# which every reader of .ico files understands.
PNG_SIZES = (256,)
SAMPLES = 4  # per pixel and axis, for smooth edges

BACKGROUND = (0x1F, 0x4E, 0x5F, 0xFF)
CELL = (0xE8, 0xF1, 0xF2, 0xFF)
PICKED = (0xF2, 0x9E, 0x38, 0xFF)

# The drawing, in a 256-unit square: rounded rectangles painted in order as
# (left, top, right, bottom, corner radius, colour).
def drawing():
    shapes = [(8, 8, 248, 248, 40, BACKGROUND)]
    margin, gap = 40, 14
    cell = (256 - 2 * margin - 2 * gap) / 3
    for row in range(3):
        for column in range(3):
            left = margin + column * (cell + gap)
            top = margin + row * (cell + gap)
            colour = PICKED if (row, column) == (1, 2) else CELL
            shapes.append((left, top, left + cell, top + cell, 10, colour))
    return shapes


def inside(x, y, shape):
    left, top, right, bottom, radius, _ = shape
    if not (left <= x < right and top <= y < bottom):
        return False
    dx = max(left + radius - x, 0, x - (right - radius))
    dy = max(top + radius - y, 0, y - (bottom - radius))
    return dx * dx + dy * dy <= radius * radius


def render(size, shapes):
    """Returns rows of straight (not premultiplied) RGBA pixels, top first."""
    scale = 256 / size
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for oy in offsets:
                for ox in offsets:
                    x, y = (px + ox) * scale, (py + oy) * scale
                    colour = (0, 0, 0, 0)
                    for shape in shapes:
                        if inside(x, y, shape):
                            colour = shape[5]
                    alpha = colour[3]
                    for c in range(3):
                        total[c] += colour[c] * alpha
                    total[3] += alpha
            count = SAMPLES * SAMPLES
            alpha = total[3]
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(total[c] / alpha) for c in range(3)) +
                           (round(alpha / count),))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap_bytes(rows):
    """A 32-bit BGRA device-independent bitmap, bottom row first, with the
    1-bit AND mask that .ico bitmaps carry after the colour data."""
    size = len(rows)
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


def ico_bytes(images):
    # gdk-pixbuf reads .ico files as a stream and looks at the largest entry
    # first; when that is a PNG it moves on to the largest bitmap, which must
    # therefore lie further on in the file. So the PNG data goes first.
    stored = sorted(images, key=lambda image: not image[1].startswith(b"\x89PNG"))
    offset = 6 + 16 * len(images)
    offsets = {}
    data = b""
    for size, blob in stored:
        offsets[size] = offset
        data += blob
        offset += len(blob)
    entries = b""
    for size, blob in images:
        dimension = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(blob),
                               offsets[size])
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("icon.ico")
    shapes = drawing()
    images = []
    for size in SIZES:
        rows = render(size, shapes)
        images.append((size, png_bytes(rows) if size in PNG_SIZES else bitmap_bytes(rows)))
    output.write_bytes(ico_bytes(images))


if __name__ == "__main__":
    main()
