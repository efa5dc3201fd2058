#!/usr/bin/python3
"""Writes an IMX614 module OTP image (5120 bytes), the simulated module's
default and a host's module data: a block-registry header (block_nvm.py's,
revision 4, module 0x39) at 0x300, where the driver's container looks for
it, naming an extrinsic block at 0x340, and the part's defect records:
the counts of groups 0-10 at 0xF00 (group 5's two bytes, big endian; no
group 6), their records from 0xF0B as one bit
stream (most significant bit first, each group from a fresh byte), and
group 11's count at 0x9E8 with its records from bit 5 of 0x9E9. A record
is x (12 bits) and y (12 bits) of the part's pixel plus the module's
offsets (8 columns, 16 rows), then the group's direction bits.

    imx614_otp.py OUT [--defect GROUP,X,Y[,DIRECTION]]...

Needs python3-crcmod (block_nvm.py's CRC)."""
import argparse
import os
import sys
import tempfile

import block_nvm
from module_image import Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 5120
HEADER_AT, HEADER_BYTES = 0x300, 55
COUNTS, STREAM, EXTRA_COUNT, EXTRA_STREAM = 0xF00, 0xF0B, 0x9E8, 0x9E9
X_OFFSET, Y_OFFSET = 8, 16
DIRECTION_BITS = {0: 0, 1: 2, 2: 2, 3: 1, 4: 0, 5: 0, 7: 0, 8: 0, 9: 0, 10: 0, 11: 0}
ORDER = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
DEFAULT_DEFECTS = [(0, 1000, 500, 0), (1, 2000, 1200, 1), (4, 3000, 2500, 0), (5, 600, 2100, 0), (11, 1500, 40, 0)]


def record(group, x, y, direction):
    bits = DIRECTION_BITS[group]
    x, y = x + X_OFFSET, y + Y_OFFSET
    if not (0 <= x < 4096 and 0 <= y < 4096 and 0 <= direction < (1 << bits or 1)):
        raise ValueError(f"defect {group},{x - X_OFFSET},{y - Y_OFFSET} does not fit its record")
    return ((x << 12 | y) << bits) | direction, 24 + bits


def base_image():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "blocks.bin")
        if block_nvm.main([path, "--size", str(IMAGE_BYTES), "--ext", "H4_Y6xBase", "--ext-at", "0x340"]):
            raise ValueError("block_nvm.py could not write the module's blocks")
        with open(path, "rb") as f:
            image = bytearray(f.read())
    # The blocks' offsets count from the image's start wherever the header is.
    image[HEADER_AT:HEADER_AT + HEADER_BYTES] = image[:HEADER_BYTES]
    image[:HEADER_BYTES] = bytes(HEADER_BYTES)
    return image


def build(defects):
    image = base_image()
    if any(image[EXTRA_COUNT:EXTRA_COUNT + 0x40]) or any(image[COUNTS:]):
        raise ValueError("the module's blocks reach the defect records")
    bits = Bits(image, STREAM)
    for group in ORDER:
        mine = [d for d in defects if d[0] == group]
        set_count(image, COUNTS + group, group, len(mine))
        bits.fresh_byte()
        for _, x, y, direction in mine:
            bits.put(*record(group, x, y, direction))
    extra = [d for d in defects if d[0] == 11]
    image[EXTRA_COUNT] = len(extra)
    bits = Bits(image, EXTRA_STREAM)
    bits.bit += 2  # the records start at bit 5
    for _, x, y, direction in extra:
        value, width = record(11, x, y, direction)
        bits.put(value, width + 1)  # the record's first bit is not read
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--defect", action="append", default=[], help="GROUP,X,Y[,DIRECTION]")
    a = p.parse_args(argv)
    defects = parse_defects(p, a.defect, DIRECTION_BITS) if a.defect else DEFAULT_DEFECTS
    check_counts(p, defects, ORDER + [11], "group")
    return write(p, a.out, lambda: build(defects))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
