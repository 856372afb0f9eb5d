#!/usr/bin/env python3
"""Draws the installer's icon (resource 104) and writes it as setup.ico: one
32x32 image with 16 colours, a box under a gradient sky with a down arrow.
Run once by hand; the .ico is committed so that builds need no Python."""
import struct
import sys

SIZE = 32
PALETTE = [(0, 0, 0)] + [(17 * i // 2, 21 * i // 2, 80 + 10 * i) for i in range(1, 8)] + [
    (255, 255, 255), (230, 180, 60), (170, 120, 30), (110, 70, 20), (250, 220, 120), (40, 160, 60),
    (20, 100, 40), (200, 200, 200)]


def pixel(x, y):
    """Palette index of pixel (x, y), y from the top."""
    if 15 <= y <= 29 and 5 <= x <= 26:  # the box
        if y == 15 or y == 29 or x in (5, 26):
            return 11
        return 10 if y < 19 else 9
    if 2 <= y <= 13 and 13 <= x <= 18:  # the arrow's shaft
        return 13
    if 10 <= y <= 16 and abs(x - 15.5) <= 16 - y:  # its head
        return 14
    return 1 + min(6, y // 5)  # the sky, darker at the top


def main(path):
    pixels = bytearray()
    for y in reversed(range(SIZE)):  # bitmaps run bottom-up
        for x in range(0, SIZE, 2):
            pixels.append(pixel(x, y) << 4 | pixel(x + 1, y))
    mask = bytes(SIZE * 4)  # every pixel opaque
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, len(pixels) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + bytes(pixels) + mask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    with open(path, 'wb') as out:
        out.write(directory + image)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'setup.ico')
