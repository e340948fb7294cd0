#!/usr/bin/env python3
"""Writes the golden pictures of the Super FX picture programs (tests/roms/superfx_*.s, checked by
tests/snes/coprocessors/superfx_rom_test.cpp).

Each picture is worked out from the program alone: the command list each ROM hands its GSU
program, drawn by the program's stepping rules (a line steps one column per pixel and takes its
row from an 8.8 accumulator; a filled shape plots one span per row between two 8.8 edges that
move by fixed steps), then shown the way the S-CPU sets up the screen: BG1 with the GSU's
characters in column order and a vertical offset of -1, so GSU pixel (x, y) is screen pixel
(x, y) on the rows the GSU screen covers, and colour 0 (black) below them. Colour i of the
palette is (i & 31, i * 7 & 31, i >> 2 & 31). Rows on which the program's HDMA keeps the screen
off are black too. Nothing here runs or reads the emulator. The files land in superfx/ next to
this script, or in the folder given as the one argument.
"""
import os
import sys

W, H = 256, 224
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "superfx")


def expand(c):
    return (c << 3) | (c >> 2)


def palette_colour(i):
    return (expand(i & 31), expand((i * 7) & 31), expand((i >> 2) & 31))


def pixel(fb, x, y, colour):
    fb[y & 0xFF][x & 0xFF] = colour


def line(fb, x0, y, n, slope, colour):
    for i in range(n):
        pixel(fb, x0 + i, ((y + i * slope) & 0xFFFF) >> 8, colour)


def shape(fb, y0, rows, xl, xr, dl, dr, colour):
    for r in range(rows):
        first, last = (xl & 0xFFFF) >> 8, (xr & 0xFFFF) >> 8
        for k in range((last - first + 1) & 0xFFFF):
            pixel(fb, first + k, y0 + r, colour)
        xl, xr = xl + dl, xr + dr


def paint(name, lines, commands, window=(0, H)):
    """window: the screen rows [first, end) on which the screen is on; black elsewhere."""
    fb = [[0] * 256 for _ in range(256)]
    for command in commands:
        command[0](fb, *command[1:])
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        for y in range(H):
            shown = y < lines and window[0] <= y < window[1]
            for x in range(W):
                f.write(bytes(palette_colour(fb[y][x] if shown else 0)))


def signed(v):
    return v - 0x10000 if v & 0x8000 else v


def main():
    os.makedirs(OUT, exist_ok=True)
    paint("superfx_2bpp.ppm", 128, [
        (pixel, 0, 0, 1), (pixel, 255, 0, 2), (pixel, 0, 127, 3), (pixel, 255, 127, 1),
        (pixel, 100, 50, 2),
        (shape, 60, 40, 128 * 256, 128 * 256, signed(0xFF00), 0x0080, 2),
        (line, 10, 20 * 256 + 128, 200, 0x0040, 3),
        (line, 0, 100 * 256, 255, 0, 1),
    ])
    paint("superfx_4bpp.ppm", 160, [
        (shape, 10, 100, 20 * 256, 60 * 256, 0x0080, 0x0180, 5),
        (shape, 40, 80, 200 * 256, 200 * 256, signed(0xFF00), 0x0040, 12),
        (line, 0, 159 * 256 + 128, 255, signed(0xFF80), 15),
        (pixel, 255, 159, 9), (pixel, 0, 0, 14),
    ])
    paint("superfx_8bpp.ppm", 192, [
        (shape, 0, 192, 0, 255 * 256, 0, 0, 0x81),
        (shape, 20, 150, 128 * 256, 128 * 256, signed(0xFF80), 0x0080, 0xC3),
        (line, 5, 180 * 256, 250, signed(0xFFB0), 0x3F),
        (pixel, 0, 191, 0xFF), (pixel, 255, 0, 0x10),
    ])
    # HDMA blanks the screen on its first 40 lines and on every line from 120 on.
    paint("superfx_window.ppm", 128, [
        (shape, 20, 100, 64 * 256, 192 * 256, signed(0xFF80), 0x0080, 1),
        (line, 0, 10 * 256, 255, 0x0070, 3),
        (pixel, 0, 39, 2), (pixel, 0, 40, 2), (pixel, 255, 119, 2), (pixel, 255, 120, 2),
    ], window=(40, 120))


if __name__ == "__main__":
    main()
