"""How a grid cell is shown (the extension's lib/cells.js, in a real
Chromium): a cell whose text is a PNG, JPEG, GIF or WebP picture in Base64 is
shown as that picture; any other is drawn from the SHA-256 digest of its
text, the same way every time, and the cells of a grid of random data all
look different."""

import base64
import hashlib
import json

import pytest

from browser_kit import signed_in
from extension_kit import picture_cell, source_page  # noqa: F401

PNG = picture_cell(0)


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


CASES = [
    ("png", PNG, "image/png"),
    ("jpeg", b64(b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(20)), "image/jpeg"),
    ("gif", b64(b"GIF89a" + bytes(20)), "image/gif"),
    ("webp", b64(b"RIFF\x1a\x00\x00\x00WEBPVP8 " + bytes(14)), "image/webp"),
    ("random text", signed_in.cells(1, 4000, seed=1)[0], None),
    ("picture head, then not Base64", PNG[:40] + "*" + PNG[41:], None),
    ("picture cut short", PNG[:-1], None),
    ("a RIFF that is not WebP", b64(b"RIFF\x1a\x00\x00\x00WAVEfmt " + bytes(14)), None),
    ("too short to tell", b64(b"\x89PNG\r\n\x1a\n"), None),
]


@pytest.mark.parametrize("text, kind", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_picture_cells_are_told_from_the_others(source_page, text, kind):
    assert source_page.evaluate(f"lib.cells.pictureType({json.dumps(text)})") == kind


def test_other_cells_are_drawn_from_their_digest_alike_every_time_and_distinct(source_page):
    cells = signed_in.cells(4096, 64, seed=9)
    drawn = source_page.evaluate(f"""(async () => {{
        const described = await lib.cells.describeCells(crypto.subtle, {json.dumps(cells + cells[:1] + [PNG])});
        const pixels = (cell) => {{
            const buffer = new Uint8ClampedArray(lib.cells.DRAWN_SIZE ** 2 * 4);
            lib.cells.paintDrawnPicture(buffer, lib.cells.DRAWN_SIZE, 0, 0, cell.digest);
            return Array.from(buffer).join(",");
        }};
        const random = described.slice(0, -1);
        return {{
            digests: random.map((cell) => cell.digest),
            distinct: new Set(random.slice(0, -1).map(pixels)).size,
            again: pixels(random[0]) === pixels(random.at(-1)),
            picture: described.at(-1),
        }};
    }})()""")
    assert drawn["digests"] == [hashlib.sha256(t.encode()).hexdigest() for t in cells + cells[:1]]
    assert drawn["distinct"] == len(cells)
    assert drawn["again"]
    assert drawn["picture"] == {"picture": "data:image/png;base64," + PNG}
