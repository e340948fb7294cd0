#!/usr/bin/env python3
"""Writes the golden picture of the software menu renderer's scene test
(tests/runtime_menu/vexlin_runtime_ui_argb_test.cpp, MenuSceneMatchesTheGoldenPicture).

The picture is worked out here from the layout rules and the scene's description: a 256 x 224
game picture of one colour, dimmed; the panel and its frame; the title; the divider; four rows
of the section "A" with the second one selected; the footer with the selected item's help; the
status text; and a toast of a title and two lines over it all. The glyphs are the font's
designs for the few characters the scene uses. Nothing here runs or reads the renderer.
The picture lands in golden/ next to this script, or in the folder given as the one argument (a
test re-paints it there and compares it with the committed one).
"""
import os
import sys

W, H = 256, 224
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if __name__ == "__main__" and len(sys.argv) > 1 else os.path.join(HERE, "golden")

GLYPHS = {
    " ": "..... ..... ..... ..... ..... ..... .....",
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "?": ".###. #...# ....# ...#. ..#.. ..... ..#..",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "N": "#...# #...# ##..# #.#.# #..## #...# #...#",
    "F": "##### #.... #.... ####. #.... #.... #....",
    ">": ".#... ..#.. ...#. ....# ...#. ..#.. .#...",
}

# The palette for a description without a console name.
PANEL, MUTED, ACCENT = 0x131A28, 0x8690A8, 0x9A5CFF
LINE, BRIGHT, SELECTION = 0x2B3550, 0xEBEDF6, 0x242F46


def channels(c):
    return ((c >> 16) & 255, (c >> 8) & 255, c & 255)


class Picture:
    def __init__(self, colour):
        self.px = [[channels(colour)] * W for _ in range(H)]

    def fill(self, x, y, w, h, colour, alpha=255):
        """Columns x..x+w-1 and rows y..y+h-1; alpha below 255 blends exactly, truncating."""
        c = channels(colour)
        for yy in range(max(y, 0), min(y + h, H)):
            row = self.px[yy]
            for xx in range(max(x, 0), min(x + w, W)):
                old = row[xx]
                row[xx] = tuple((o * (255 - alpha) + n * alpha) // 255 for o, n in zip(old, c))

    def frame(self, x, y, w, h, colour):
        """A border one pixel thick inside the rectangle."""
        self.fill(x, y, w, 1, colour)
        self.fill(x, y + h - 1, w, 1, colour)
        self.fill(x, y, 1, h, colour)
        self.fill(x + w - 1, y, 1, h, colour)

    def text(self, x, y, text, colour):
        """Glyph cells 5 wide and 7 high, 6 apart; every text here fits its limit."""
        for ch in text:
            rows = GLYPHS[ch].split()
            for r, bits in enumerate(rows):
                for col, b in enumerate(bits):
                    if b == "#":
                        self.fill(x + col, y + r, 1, 1, colour)
            x += 6

    def save(self, name):
        os.makedirs(OUT, exist_ok=True)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H))
            for row in self.px:
                f.write(bytes(v for p in row for v in p))


def menu_scene():
    p = Picture(0x406080)
    p.fill(0, 0, W, H, 0x000000, 130)          # the backdrop at the initial dim
    x0, pw = 6, 244                            # min(244, 256 - 12), centred
    p.fill(x0, 6, pw, H - 12, PANEL, 238)      # opacity 1
    p.frame(x0, 6, pw, H - 12, ACCENT)
    L, R = x0 + 8, x0 + pw - 8                 # 14 and 242
    p.text(L, 14, "A0", ACCENT)                # the title; no subtitle, no folder open
    p.fill(L, 30, pw - 16, 1, LINE)
    # Rows 15 apart from y 38; the second row (a range at 10) is selected.
    p.text(L, 38, "A", MUTED)                  # toggle, value On, right-aligned at R
    p.text(R - 12, 38, "ON", MUTED)
    p.fill(x0 + 4, 53 - 3, pw - 8, 15, SELECTION)
    p.text(L, 53, "F", BRIGHT)
    p.text(R - 12, 53, "10", ACCENT)
    p.text(L, 68, "NO", MUTED)                 # an action shows ">"
    p.text(R - 6, 68, ">", MUTED)
    p.text(L, 83, "OF", MUTED)                 # a folder row with its marker at R - 5
    p.text(R - 5, 83, ">", MUTED)
    F = H - 34                                 # the footer line sits 4 above F
    p.fill(L, F - 4, pw - 16, 1, LINE)
    p.text(L, F + 3, "N0 F?", MUTED)           # the selected item's help
    p.text(R - 12, H - 18, "ON", ACCENT)       # the status text "On"
    # The toast: title "A", text "0\n?\n" (the final break starts no line): three lines.
    w, h = 6 + 8, 9 * 3 + 6
    x = (W - w) // 2
    p.fill(x, 4, w, h, PANEL, 230)
    p.frame(x, 4, w, h, ACCENT)
    p.text(x + 4, 8, "A", ACCENT)
    p.text(x + 4, 17, "0", BRIGHT)
    p.text(x + 4, 26, "?", BRIGHT)
    p.save("menu_scene.ppm")


if __name__ == "__main__":
    menu_scene()
