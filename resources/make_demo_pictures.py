#!/usr/bin/python3
"""Draws the demo account's grid: 64 small pictures, each one of sixteen
motifs (heart, star, moon, ...) in one of four colours, so that a person can
name a cell ("the blue fish") and remember it. Writes them as 96 x 96 PNG
files 01-red-heart.png ... 64-....png, whose name order is the grid order
(left to right, top to bottom).

The output depends only on this file and the PIL it runs with: run it again
and the pictures are the same. Usage:
    make_demo_pictures.py [FOLDER]   (default: demo-pictures beside this script)
"""
import math
import sys
from pathlib import Path

from PIL import Image, ImageDraw

SIZE = 96
SAMPLES = 4  # drawn this many times larger, then scaled down for smooth edges
UNIT = SIZE * SAMPLES / 100  # the motifs are drawn in a 100-unit square

# (name, strong colour for the motif); the background is a pale tint of it.
COLOURS = [
    ("red", (0xC8, 0x1E, 0x2D)),
    ("blue", (0x1F, 0x55, 0xC4)),
    ("green", (0x1E, 0x8A, 0x3C)),
    ("orange", (0xE0, 0x78, 0x10)),
]


def tint(colour, amount=0.86):
    return tuple(round(c + (255 - c) * amount) for c in colour)


def shade(colour, amount=0.45):
    return tuple(round(c * (1 - amount)) for c in colour)


class Pen:
    """ImageDraw in the motifs' 100-unit coordinates."""

    def __init__(self, draw, ink, paper):
        self.draw, self.ink, self.paper = draw, ink, paper

    def box(self, left, top, right, bottom):
        return [left * UNIT, top * UNIT, right * UNIT, bottom * UNIT]

    def circle(self, x, y, r, fill=None):
        self.draw.ellipse(self.box(x - r, y - r, x + r, y + r), fill=fill or self.ink)

    def ellipse(self, left, top, right, bottom, fill=None):
        self.draw.ellipse(self.box(left, top, right, bottom), fill=fill or self.ink)

    def rect(self, left, top, right, bottom, fill=None, radius=0):
        self.draw.rounded_rectangle(self.box(left, top, right, bottom), radius * UNIT, fill=fill or self.ink)

    def polygon(self, points, fill=None):
        self.draw.polygon([(x * UNIT, y * UNIT) for x, y in points], fill=fill or self.ink)

    def line(self, points, width, fill=None):
        self.draw.line([(x * UNIT, y * UNIT) for x, y in points], fill=fill or self.ink, width=round(width * UNIT),
                       joint="curve")

    def pie(self, left, top, right, bottom, start, end, fill=None):
        self.draw.pieslice(self.box(left, top, right, bottom), start, end, fill=fill or self.ink)

    def arc(self, left, top, right, bottom, start, end, width, fill=None):
        self.draw.arc(self.box(left, top, right, bottom), start, end, fill=fill or self.ink, width=round(width * UNIT))


def star_points(x, y, outer, inner, points=5, turn=-90):
    corners = []
    for i in range(2 * points):
        angle = math.radians(turn + i * 180 / points)
        r = outer if i % 2 == 0 else inner
        corners.append((x + r * math.cos(angle), y + r * math.sin(angle)))
    return corners


# --- the sixteen motifs ------------------------------------------------------------


def heart(pen):
    pen.circle(35, 38, 17)
    pen.circle(65, 38, 17)
    pen.polygon([(19.5, 44), (80.5, 44), (50, 82)])


def star(pen):
    pen.polygon(star_points(50, 54, 38, 16))


def moon(pen):
    pen.circle(50, 50, 34)
    pen.circle(64, 42, 30, fill=pen.paper)


def sun(pen):
    for i in range(8):
        angle = math.radians(i * 45)
        pen.line([(50 + 26 * math.cos(angle), 50 + 26 * math.sin(angle)),
                  (50 + 42 * math.cos(angle), 50 + 42 * math.sin(angle))], 7)
    pen.circle(50, 50, 20)


def house(pen):
    pen.polygon([(14, 48), (50, 16), (86, 48)])
    pen.rect(24, 46, 76, 84)
    pen.rect(43, 60, 57, 84, fill=pen.paper)
    pen.rect(64, 22, 74, 40)  # chimney


def tree(pen):
    pen.rect(44, 70, 56, 88, fill=shade(pen.ink))
    pen.polygon([(50, 10), (72, 40), (28, 40)])
    pen.polygon([(50, 24), (78, 58), (22, 58)])
    pen.polygon([(50, 38), (84, 74), (16, 74)])


def fish(pen):
    pen.ellipse(14, 30, 72, 70)
    pen.polygon([(64, 50), (90, 30), (90, 70)])
    pen.circle(30, 46, 5, fill=pen.paper)


def bolt(pen):
    pen.polygon([(58, 8), (24, 56), (46, 56), (38, 92), (76, 40), (54, 40), (64, 8)])


def flower(pen):
    for i in range(6):
        angle = math.radians(i * 60 - 90)
        pen.circle(50 + 22 * math.cos(angle), 50 + 22 * math.sin(angle), 15)
    pen.circle(50, 50, 12, fill=pen.paper)
    pen.circle(50, 50, 6, fill=shade(pen.ink))


def key(pen):
    pen.circle(30, 50, 20)
    pen.circle(30, 50, 9, fill=pen.paper)
    pen.rect(46, 45, 90, 55)
    pen.rect(72, 55, 80, 68)
    pen.rect(84, 55, 90, 64)


def bell(pen):
    pen.pie(24, 16, 76, 68, 180, 360)
    pen.polygon([(24, 42), (76, 42), (84, 72), (16, 72)])
    pen.rect(12, 70, 88, 78, radius=3)
    pen.circle(50, 84, 7)
    pen.circle(50, 14, 5)


def umbrella(pen):
    pen.pie(10, 14, 90, 94, 180, 360)
    for x in (23.3, 36.7, 50, 63.3, 76.7):
        pen.circle(x + 6.7, 54, 6.7, fill=pen.paper)
    pen.line([(50, 52), (50, 80)], 5)
    pen.arc(50, 72, 66, 88, 0, 180, 5)


def cup(pen):
    pen.arc(62, 36, 88, 64, 270, 90, 7)
    pen.polygon([(18, 30), (70, 30), (64, 80), (24, 80)])
    pen.rect(12, 82, 76, 88, radius=3)
    for x in (32, 44, 56):
        pen.arc(x - 5, 6, x + 5, 18, 90, 270, 3)
        pen.arc(x - 5, 16, x + 5, 28, 270, 90, 3)


def note(pen):
    pen.ellipse(18, 66, 44, 86)
    pen.ellipse(56, 58, 82, 78)
    pen.rect(38, 20, 44, 76)
    pen.rect(76, 12, 82, 68)
    pen.polygon([(38, 20), (82, 12), (82, 26), (38, 34)])


def boat(pen):
    pen.polygon([(10, 66), (90, 66), (76, 84), (24, 84)])
    pen.rect(48, 10, 53, 66)
    pen.polygon([(46, 14), (46, 60), (16, 60)])
    pen.polygon([(55, 20), (55, 60), (80, 60)])


def crown(pen):
    pen.polygon([(14, 74), (14, 30), (32, 52), (50, 22), (68, 52), (86, 30), (86, 74)])
    pen.rect(14, 76, 86, 86)
    for x, y in ((14, 28), (50, 20), (86, 28)):
        pen.circle(x, y, 6)


MOTIFS = [heart, star, moon, sun, house, tree, fish, bolt, flower, key, bell, umbrella, cup, note, boat, crown]


def picture(motif, colour):
    ink = colour
    paper = tint(colour)
    image = Image.new("RGB", (SIZE * SAMPLES, SIZE * SAMPLES), paper)
    motif(Pen(ImageDraw.Draw(image), ink, paper))
    return image.resize((SIZE, SIZE), Image.Resampling.LANCZOS)


def grid_order():
    """(motif, colour) for the 64 cells: every pair once, and no two cells
    that touch (diagonals too) share a motif, nor two side by side a colour."""
    pairs = [((row + 10 * column) % 16, (row + column) % 4) for row in range(8) for column in range(8)]
    assert len(set(pairs)) == 64, "every motif and colour pair once"
    return pairs


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent / "demo-pictures"
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.png"):
        old.unlink()
    for cell, (motif, colour) in enumerate(grid_order()):
        name, rgb = COLOURS[colour]
        picture(MOTIFS[motif], rgb).save(folder / f"{cell + 1:02d}-{name}-{MOTIFS[motif].__name__}.png",
                                         optimize=True)


if __name__ == "__main__":
    main()
