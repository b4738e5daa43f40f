#!/usr/bin/env python3
"""Draws the settings dialog's list-mode icons as Windows icon files.

    make_icons.py OUT_DIR

writes OUT_DIR/list_always.ico (a green check mark), list_never.ico (a red cross) and
list_ask.ico (a dark blue question mark): 16 x 16 pixels, 16 colours from the standard Windows
palette, with a transparency mask. The resource script takes them as icons 104, 105 and 106.
"""
import os
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# One character per pixel, top row first: '.' is transparent, the others index the palette.
COLOURS = {"K": 0, "m": 1, "g": 2, "n": 4, "G": 10, "b": 12, "R": 9}

CHECK_MARK = [
    "................",
    "................",
    ".............gg.",
    "............gGg.",
    "...........gGg..",
    "..........gGg...",
    "..gg.....gGg....",
    ".gGGg...gGg.....",
    "..gGGg.gGg......",
    "...gGGgGg.......",
    "....gGGg........",
    ".....gg.........",
    "................",
    "................",
    "................",
    "................",
]

CROSS = [
    "................",
    "................",
    "..mm.......mm...",
    "..mRm.....mRm...",
    "...mRm...mRm....",
    "....mRm.mRm.....",
    ".....mRmRm......",
    "......mRm.......",
    ".....mRmRm......",
    "....mRm.mRm.....",
    "...mRm...mRm....",
    "..mRm.....mRm...",
    "..mm.......mm...",
    "................",
    "................",
    "................",
]

QUESTION_MARK = [
    "................",
    ".....nnnnn......",
    "....nnbbbnn.....",
    "...nnb...bnn....",
    "...nn.....nn....",
    "..........nn....",
    ".........nn.....",
    "........nn......",
    ".......nn.......",
    ".......nn.......",
    ".......nn.......",
    "................",
    ".......nn.......",
    ".......nn.......",
    "................",
    "................",
]

ICONS = {
    "list_always.ico": CHECK_MARK,
    "list_never.ico": CROSS,
    "list_ask.ico": QUESTION_MARK,
}


def icon_file(rows):
    """The bytes of a .ico holding one 16 x 16, 4-bit image with its AND mask."""
    assert len(rows) == 16 and all(len(row) == 16 for row in rows)
    # Both bitmaps run bottom-up; each row is padded to four bytes.
    colour_rows = []
    mask_rows = []
    for row in reversed(rows):
        indexes = [COLOURS.get(c, 0) for c in row]
        colour_rows.append(bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, 16, 2)))
        mask = 0
        for c in row:
            mask = (mask << 1) | (1 if c == "." else 0)
        mask_rows.append(struct.pack(">H", mask) + b"\0\0")
    colours = b"".join(colour_rows)
    masks = b"".join(mask_rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    # BITMAPINFOHEADER: the height counts both bitmaps.
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 4, 0, len(colours) + len(masks), 0, 0,
                         16, 0)
    image = header + palette + colours + masks
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 16, 16, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, rows in ICONS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(icon_file(rows))


if __name__ == "__main__":
    main()
