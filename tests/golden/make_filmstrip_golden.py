#!/usr/bin/env python3
"""Writes the golden pictures of the rewind filmstrip (tests/runtime/snes_rewind_test.cpp): the
512x176 strip with 2 snapshots (the newest selected, then the older one) and with 10 snapshots
scrolled back.

Each picture is laid out here from the filmstrip's description: the translucent background, the
title and the age of the selection in the doubled 8x8 font, the timeline, the bottom bar with
its two badges and the keyboard's keys, and six cells whose pictures are the snapshots' frames
reduced twice by nearest neighbour (frame to a 128x112 thumbnail, thumbnail to the 72x63
picture box). The frames are the ones the test hands the rewind module, painted here from the
same formula. The drawing helpers and the font come from make_overlay_golden.py beside this
script; nothing here runs or reads the drawing code. Run it from anywhere; the files land in
the folder "filmstrip" next to this script, or in the folder given as the one argument.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_overlay_golden as ovl  # noqa: E402

OUT = (sys.argv[1] if __name__ == "__main__" and len(sys.argv) > 1
       else os.path.join(HERE, "filmstrip"))

FRAME_W, FRAME_H = 352, 224  # a widescreen frame, so the two reduction axes differ
INTERVAL = 6


def frame(i):
    """Snapshot i's frame (0x00RRGGBB): a red ramp across shifted by 40 per snapshot, a green
    ramp down, and a 22x14 checkerboard of two blues."""
    return [[((3 * x + 40 * i) & 0xFF) << 16 | ((2 * y) & 0xFF) << 8 |
             (0xE0 if (x // 22 + y // 14) % 2 else 0x20)
             for x in range(FRAME_W)] for y in range(FRAME_H)]


def thumbnail(f):
    return [[f[(y * FRAME_H) // 112][(x * FRAME_W) // 128] | 0xFF000000 for x in range(128)]
            for y in range(112)]


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def age_text(sel):
    """sel * interval / 60 in single precision, rounded to tenths by adding a half."""
    t = f32(f32(sel * INTERVAL) / f32(60.0))
    whole = int(t)
    tenths = int(f32(f32(f32(t - whole) * f32(10.0)) + f32(0.5)))
    if tenths > 9:
        tenths, whole = 0, whole + 1
    return "-%d.%dS" % (whole, tenths)


def strip(thumbs, sel, age, name):
    """thumbs: oldest first, None for a snapshot taken before any frame was seen."""
    assert age_text(sel) == age
    count = len(thumbs)
    p = ovl.Picture(512, 176, 0xE0101014)
    p.menu_text(12, 10, "REWIND", 0xFFFFD24D, 2)
    p.menu_text(500 - 16 * len(age), 10, age, 0xFFE2E5EB, 2)
    p.rect(12, 30, 488, 4, 0xFF303030)  # columns 12..499
    if count > 1:
        d = (sel * 488) // (count - 1)
        right = max(499 - d, 13)
        p.rect(12, 30, right - 12 + 1, 4, 0xFFE0E0E0)
    p.rect(0, 132, 512, 44, 0xFF171B25)
    p.button(12, 145, "A", 0xFF6BE06B)
    p.menu_text(36, 150, "SELECT", 0xFFE2E5EB)
    p.button(120, 145, "B", 0xFFFF6B6B)
    p.menu_text(144, 150, "BACK", 0xFFE2E5EB)
    p.menu_text(196, 150, "KEYS: ARROWS SCRUB  X SELECT  ESC BACK", 0xFFB8BDC8)
    first = max(sel - 3, 0)
    if first + 6 > count:
        first = max(count - 6, 0)
    for k in range(6):
        back = first + 5 - k  # counted back from the newest
        if back >= count:
            continue
        thumb = thumbs[count - 1 - back]
        x0 = 11 + 78 * k
        if thumb is not None:
            p.scaled(x0 + 1, 42, 72, 63, thumb, 128, 112)
        else:
            p.rect(x0 + 1, 42, 72, 63, 0xFF202028)
        if back == sel:
            p.outline(x0, 41, 74, 65, 0xFFFFFFFF)
            p.outline(x0 + 1, 42, 72, 63, 0xFFFFFFFF)
        else:
            p.outline(x0, 41, 74, 65, 0xFF404048)
    p.save(name)


def main():
    os.makedirs(OUT, exist_ok=True)
    ovl.OUT = OUT
    thumbs = [thumbnail(frame(i)) for i in range(10)]
    # Two snapshots: the strip opens on the newer one, in the rightmost cell, the whole track
    # lit; one step older selects the left one of the two and leaves a 2-pixel stub.
    strip(thumbs[:2], 0, "-0.0S", "filmstrip_2_newest.png")
    strip(thumbs[:2], 1, "-0.1S", "filmstrip_2_older.png")
    # Ten snapshots, the first two taken before any frame was seen (no picture); eight steps
    # back (0.8 s) the window of six holds the oldest six, the selection second from the left.
    strip([None, None] + thumbs[2:], 8, "-0.8S", "filmstrip_10.png")


if __name__ == "__main__":
    main()
