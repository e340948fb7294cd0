#!/usr/bin/env python3
"""Writes the golden pictures of the PPU scene tests (tests/snes/ppu_golden_test.cpp) and of
the guest programs drawn through the runtime (tests/runtime/hirq_palette_test.cpp).

Each picture is worked out here from the scene's description alone: rectangles and small
patterns of known colours painted back to front in the order the console shows them, or, for a
guest program, its palette writes laid out on the console's line timing. Nothing here runs or
reads the renderer. Run it from anywhere; the files land next to this script, or in the folder
given as the one argument (a test re-paints them there and compares them with the committed
ones).
"""
import os
import sys

W, H = 256, 224
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if __name__ == "__main__" and len(sys.argv) > 1 else HERE


def expand(c):
    return (c << 3) | (c >> 2)


def rgb(r, g, b):
    return (expand(r), expand(g), expand(b))


class Picture:
    def __init__(self, background):
        self.px = [[background] * W for _ in range(H)]

    def rect(self, x0, y0, x1, y1, colour):
        """Fills columns x0..x1 and rows y0..y1, both inclusive."""
        for y in range(max(y0, 0), min(y1, H - 1) + 1):
            for x in range(max(x0, 0), min(x1, W - 1) + 1):
                self.px[y][x] = colour

    def save(self, name):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H))
            for row in self.px:
                f.write(bytes(v for p in row for v in p))


def palette_colour(i):
    """The 256-colour palette of the 8-bit scenes, the same formula as the test's."""
    return rgb(i & 31, (i * 7) & 31, (i >> 2) & 31)


def mode0_layers():
    red, yellow, cyan = rgb(31, 0, 0), rgb(31, 31, 0), rgb(0, 31, 31)
    green, blue = rgb(0, 31, 0), rgb(0, 0, 31)
    orange, purple, white = rgb(31, 16, 0), rgb(16, 0, 31), rgb(31, 31, 31)
    magenta, grey = rgb(31, 0, 31), rgb(20, 20, 20)
    p = Picture(rgb(4, 4, 4))
    # BG4, 16x16 tiles: quadrants orange, purple / white, transparent; then H- and V-flipped.
    p.rect(160, 16, 167, 23, orange); p.rect(168, 16, 175, 23, purple); p.rect(160, 24, 167, 31, white)
    p.rect(192, 16, 199, 23, purple); p.rect(200, 16, 207, 23, orange); p.rect(200, 24, 207, 31, white)
    p.rect(224, 16, 231, 23, white); p.rect(224, 24, 231, 31, orange); p.rect(232, 24, 239, 31, purple)
    # Back to front where the layers overlap: BG3 with priority, sprite of priority 1, BG2, BG1.
    p.rect(48, 48, 79, 79, blue)
    p.rect(56, 56, 71, 71, grey)
    p.rect(32, 32, 63, 63, green)
    p.rect(16, 16, 47, 47, red)
    # BG1 half tiles: left half, the same H-flipped, top half, the same V-flipped.
    p.rect(64, 16, 67, 23, yellow)
    p.rect(84, 16, 87, 23, yellow)
    p.rect(96, 16, 103, 19, cyan)
    p.rect(112, 20, 119, 23, cyan)
    # Sprite of priority 3 in front of BG1.
    p.rect(20, 20, 27, 27, magenta)
    p.save("mode0_layers.ppm")


def mode1_color_math():
    p = Picture(rgb(0, 0, 0))
    bands = [
        (0, 55, lambda x: rgb(24, 16, 12) if 128 <= x <= 191 else rgb(16, 8, 4)),  # add, inside only
        (56, 111, lambda x: rgb(12, 8, 6)),                                         # add, halved
        (112, 167, lambda x: rgb(0, 0, 0) if 128 <= x <= 191 else rgb(8, 0, 0)),    # subtract, clip inside
        (168, 223, lambda x: rgb(10, 12, 16) if x < 128 else rgb(24, 16, 12)),      # sub screen, halved
    ]
    for y0, y1, colour in bands:
        for x in range(W):
            p.rect(x, y0, x, y1, colour(x))
    p.rect(0, 0, 31, 31, rgb(0, 31, 0))      # BG3 with BGMODE bit 3, in front of the sprite at 8,8
    p.rect(40, 8, 47, 15, rgb(31, 0, 31))    # sprite of priority 3, no colour math
    p.save("mode1_color_math.ppm")


def offset_per_tile(name, stripe_row, stripe_column, background):
    """BG1 with a red row 80..87 and a green column 160..167; BG3 moves tile columns 4-7
    (x 32..63) down by 16 (row 80 shows on line 80 - 16, output row 63) and columns 10-13
    (x 80..111) left by 64, which brings the green column to x 96..103."""
    p = Picture(background)
    for x0, x1 in ((160, 167), (96, 103)):
        p.rect(x0, 0, x1, H - 1, stripe_column)
    p.rect(0, 80, 31, 87, stripe_row)
    p.rect(64, 80, W - 1, 87, stripe_row)
    p.rect(32, 63, 63, 70, stripe_row)
    p.save(name)


def mode3_8bpp():
    p = Picture(palette_colour(0))
    for y in range(8):
        for x in range(8):
            p.rect(32 + x, 32 + y, 32 + x, 32 + y, palette_colour(1 + y * 8 + x))
            p.rect(48 + x, 32 + y, 48 + x, 32 + y, palette_colour(1 + y * 8 + (7 - x)))
            p.rect(64 + x, 32 + y, 64 + x, 32 + y, palette_colour(1 + (7 - y) * 8 + x))
            p.rect(80 + x, 32 + y, 80 + x, 32 + y, palette_colour(1 + (7 - y) * 8 + (7 - x)))
    # BG2, one 16x16 tile in palette 1 with four solid quadrants.
    p.rect(32, 64, 39, 71, palette_colour(17)); p.rect(40, 64, 47, 71, palette_colour(18))
    p.rect(32, 72, 39, 79, palette_colour(19)); p.rect(40, 72, 47, 79, palette_colour(20))
    p.save("mode3_8bpp.ppm")


def mode4_offset_per_tile():
    """Mode 4 takes one BG3 entry per column, bit 15 choosing vertical. BG1 (8 bits) as in the
    other offset scenes in colours 0x41/0x42; BG2 (2 bits, behind BG1) has a row 160..167 that
    tile columns 15-18 (x 120..151) move down by 8 (output rows 151..158)."""
    p = Picture(palette_colour(0))
    bg2 = palette_colour(5)
    p.rect(0, 160, 119, 167, bg2); p.rect(152, 160, W - 1, 167, bg2); p.rect(120, 151, 151, 158, bg2)
    for x0, x1 in ((160, 167), (96, 103)):
        p.rect(x0, 0, x1, H - 1, palette_colour(0x42))
    row = palette_colour(0x41)
    p.rect(0, 80, 31, 87, row); p.rect(64, 80, W - 1, 87, row); p.rect(32, 63, 63, 70, row)
    p.save("mode4_offset_per_tile.ppm")


def mode5_hires():
    """Each screen column shows the odd hires pixel of its pair. BG1 tile: its left 8 hires
    pixels alternate colours 1 (even) and 2 (odd), its right 8 are colour 3; BG2 (scrolled by 3,
    that is 6 hires pixels) has a tile whose halves are colours 17 and 18."""
    p = Picture(rgb(2, 2, 2))
    for x0 in (16, 24):
        p.rect(x0, 16, x0 + 3, 31, rgb(0, 31, 0))
        p.rect(x0 + 4, 16, x0 + 7, 31, rgb(0, 0, 31))
    p.rect(77, 64, 80, 71, rgb(31, 31, 0))
    p.rect(81, 64, 84, 71, rgb(0, 31, 31))
    p.save("mode5_hires.ppm")


def mode7_plane():
    """Half-size texels (A = D = 0.5), scrolled 64 texels left of the map. Texel columns below 0
    are outside: transparent above row 112 (M7SEL 0x80), character 0 below (0xC0). Map columns
    0-3 hold a checkered character 1 (colours 0x11/0x22), the rest character 0 (0x33)."""
    p = Picture(palette_colour(0))
    for r in range(H):
        line = r + 1
        ty = line >> 1
        for x in range(W):
            tx = (x >> 1) - 32
            if tx < 0:
                colour = palette_colour(0) if r < 112 else palette_colour(0x33)
            elif tx < 32:
                colour = palette_colour(0x11 if ((tx + ty) & 1) else 0x22)
            else:
                colour = palette_colour(0x33)
            p.rect(x, r, x, r, colour)
    p.save("mode7_plane.ppm")


def bgr555(c):
    return rgb(c & 31, (c >> 5) & 31, (c >> 10) & 31)


def hirq_palette_rows():
    """tests/roms/hirq_palette.s. BG1 tile row r (lines 8r..8r+7) shows 16 bands of 16 pixels in
    colours 16 g + j (band j), g = 8 on even rows and 0 on odd ones. The NMI, in vertical blank,
    writes colours 0-127 from stream lines -8..-1; on each line V below 216 the H-IRQ's DMA
    writes 16 colours from stream line V at CGADD 128 + 16 V (mod 256). The IRQ comes at dot 170
    (H 680 of 1364 master clocks); the handler reaches its DMA start 298 clocks later and the
    32-byte transfer takes 276 more, so the colours land near H 1255, in the line's horizontal
    blank (H 1024 on), after the line was shown: line V's colours show from line V + 1 on. So
    the first line of a tile row still shows its group as the transfer 16 lines earlier left it,
    and the other seven the new colours."""

    def stream(v, j):
        row = v + 8
        return (2 * j + 1) | ((row & 31) << 5) | (((row >> 5) * 4 + 3) << 10)

    cgram = [0] * 256

    def nmi():
        for c in range(128):
            cgram[c] = stream(c // 16 - 8, c % 16)

    def transfer(v):
        if v < 216:
            for j in range(16):
                cgram[(128 + 16 * v + j) % 256] = stream(v, j)

    # A frame before the drawn one leaves the palette the drawn frame starts from.
    nmi()
    for v in range(225):
        transfer(v)
    p = Picture(rgb(0, 0, 0))
    nmi()
    transfer(0)  # line 0 is not shown
    for line in range(1, 225):
        group = 8 if (line >> 3) % 2 == 0 else 0
        for j in range(16):
            p.rect(16 * j, line - 1, 16 * j + 15, line - 1, bgr555(cgram[16 * group + j]))
        transfer(line)
    p.save("hirq_palette_rows.ppm")


if __name__ == "__main__":
    mode0_layers()
    mode1_color_math()
    offset_per_tile("mode2_offset_per_tile.ppm", rgb(31, 0, 0), rgb(0, 31, 0), rgb(0, 0, 8))
    mode3_8bpp()
    mode4_offset_per_tile()
    mode5_hires()
    offset_per_tile("mode6_hires_offset_per_tile.ppm", rgb(31, 0, 0), rgb(0, 31, 0), rgb(0, 0, 8))
    mode7_plane()
    hirq_palette_rows()
