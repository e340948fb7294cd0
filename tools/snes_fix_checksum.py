#!/usr/bin/env python3
"""Writes the internal checksum and its complement into a linked SNES test image.

The header is found at the LoROM ($7FC0) or HiROM ($FFC0) location by the placeholder pair the
assembler leaves there (complement $FFFF, checksum $0000), or given with --header. The checksum is
the 16-bit sum of every byte of the image as the console sees it: an image that is not a power
of two long is summed as mirrored up to one, the way the loader extends it.

usage: snes_fix_checksum.py INPUT OUTPUT [--header OFFSET]
"""
import argparse
import sys

LOCATIONS = (0x7FC0, 0xFFC0)
PLACEHOLDER = bytes((0xFF, 0xFF, 0x00, 0x00))


def mirrored(image: bytes) -> bytes:
    size = 0x8000
    while size < len(image):
        size <<= 1
    out = bytearray(image)
    while len(out) < size:
        filled = len(out)
        block = filled & -filled
        out += out[filled - block:filled]
    return bytes(out)


def find_header(image: bytes) -> int:
    found = [loc for loc in LOCATIONS
             if loc + 0x40 <= len(image) and image[loc + 0x1C:loc + 0x20] == PLACEHOLDER]
    if len(found) != 1:
        raise SystemExit("snes_fix_checksum: expected one header with the $FFFF/$0000 placeholder, "
                         f"found {len(found)}")
    return found[0]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--header", type=lambda v: int(v, 0))
    args = parser.parse_args()

    with open(args.input, "rb") as f:
        image = bytearray(f.read())
    if len(image) < 0x8000:
        raise SystemExit(f"snes_fix_checksum: {args.input} is shorter than 32 KiB")
    loc = args.header if args.header is not None else find_header(image)
    image[loc + 0x1C:loc + 0x20] = PLACEHOLDER
    checksum = sum(mirrored(bytes(image))) & 0xFFFF
    complement = checksum ^ 0xFFFF
    image[loc + 0x1C:loc + 0x1E] = complement.to_bytes(2, "little")
    image[loc + 0x1E:loc + 0x20] = checksum.to_bytes(2, "little")
    with open(args.output, "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
