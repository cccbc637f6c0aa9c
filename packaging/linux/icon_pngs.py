#!/usr/bin/python3
"""Writes every image of an .ico file as a PNG into an icon theme tree:
OUTPUT/<size>x<size>/apps/NAME.png. The desktop entries name the icon by
theme name, and themes hold PNG files, not .ico.

Usage: icon_pngs.py ICON OUTPUT NAME
"""
import struct
import sys
import zlib
from pathlib import Path

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_from_bitmap(image: bytes) -> tuple[int, bytes]:
    """A 32-bit BGRA device-independent bitmap, as .ico files store them
    (rows bottom first, twice the height to make room for the mask), as PNG."""
    header_size, width, double_height, _, bits = struct.unpack("<IiiHH", image[:16])
    if bits != 32:
        raise SystemExit(f"icon_pngs: only 32-bit images are handled, not {bits}-bit")
    height = double_height // 2
    pixels = image[header_size:header_size + width * height * 4]
    rows = []
    for y in range(height - 1, -1, -1):
        row = pixels[y * width * 4:(y + 1) * width * 4]
        rgba = bytearray(row)
        rgba[0::4], rgba[2::4] = row[2::4], row[0::4]
        rows.append(b"\x00" + bytes(rgba))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return width, (PNG_SIGNATURE + png_chunk(b"IHDR", header) +
                   png_chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + png_chunk(b"IEND", b""))


def main(icon_path: str, output: str, name: str) -> None:
    data = Path(icon_path).read_bytes()
    _, kind, count = struct.unpack("<HHH", data[:6])
    if kind != 1:
        raise SystemExit(f"icon_pngs: {icon_path} is not an icon file")
    for index in range(count):
        _, _, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * index:22 + 16 * index])
        image = data[offset:offset + size]
        if image.startswith(PNG_SIGNATURE):
            width = struct.unpack(">I", image[16:20])[0]
            png = image
        else:
            width, png = png_from_bitmap(image)
        folder = Path(output) / f"{width}x{width}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{name}.png").write_bytes(png)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
