#!/usr/bin/python3
"""Draws the Windows program's pictures from simple shapes, at build time.

  SaverArtwork.py ICON-FILE BITMAP-FILE

ICON-FILE gets the window icon (resource 101) at 16, 32 and 48 pixels, BITMAP-FILE the
settings dialog's picture (resource 107), 96 x 64 pixels. Both show one motif: a black
case with a small screen (blue border, white paper) at the top left and four diagonal
stripes, red, yellow, green and cyan, running out at the bottom right corner.
"""
import struct
import sys

TRANSPARENT = None
CASE = (0, 0, 0)
CASE_EDGE = (64, 64, 64)
SCREEN_BORDER = (0, 0, 205)
SCREEN_PAPER = (205, 205, 205)
# From the corner outwards, with the distance along the diagonal (in heights) where
# each stripe ends.
STRIPES = [((0, 255, 255), 0.28), ((0, 255, 0), 0.42), ((255, 255, 0), 0.56), ((255, 0, 0), 0.70)]
STRIPES_START = 0.14


def colour_at(x, y, width, height, rounded):
    u = (x + 0.5) / width
    v = (y + 0.5) / height
    if rounded:
        radius = max(2, width // 8)
        dx = max(radius - x, x - (width - 1 - radius), 0)
        dy = max(radius - y, y - (height - 1 - radius), 0)
        if dx * dx + dy * dy > radius * radius:
            return TRANSPARENT
    elif x in (0, width - 1) or y in (0, height - 1):
        return CASE_EDGE
    if 0.10 <= u < 0.58 and 0.12 <= v < 0.66:
        inner = 0.06 <= u - 0.10 < 0.36 and 0.08 <= v - 0.12 < 0.46
        return SCREEN_PAPER if inner else SCREEN_BORDER
    # Distance from the bottom right corner along the diagonal, in heights.
    corner = ((width - 1 - x) + (height - 1 - y)) / height
    start = STRIPES_START
    for colour, end in STRIPES:
        if start <= corner < end:
            return colour
        start = end
    return CASE


def draw(width, height, rounded):
    """Rows from the top, each a list of colours (TRANSPARENT outside the shape)."""
    return [[colour_at(x, y, width, height, rounded) for x in range(width)] for y in range(height)]


def icon_image(size):
    """One image of an icon file: a 32-bit DIB of twice the height, then the mask."""
    rows = draw(size, size, rounded=True)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, colour in enumerate(row):
            if colour is TRANSPARENT:
                pixels += bytes(4)
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                pixels += bytes((colour[2], colour[1], colour[0], 255))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def icon_file(sizes):
    images = [icon_image(size) for size in sizes]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return data + b"".join(images)


def bitmap_file(width, height):
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(draw(width, height, rounded=False)):
        line = bytearray()
        for colour in row:
            line += bytes((colour[2], colour[1], colour[0]))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "wb") as icon:
        icon.write(icon_file([16, 32, 48]))
    with open(sys.argv[2], "wb") as bitmap:
        bitmap.write(bitmap_file(96, 64))
    return 0


if __name__ == "__main__":
    sys.exit(main())
