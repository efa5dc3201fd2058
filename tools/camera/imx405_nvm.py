#!/usr/bin/python3
"""Writes an IMX405 module NVM image (6144 bytes), a simulated module's
default and a host's module data: header revision 3 at 0x20 (byte 2 not
12, so the channel's swing holds), the module serial at 0x27, the lens
and actuator ids, the two lens-shading blocks (15 x 11 at 0x00C0, version
2; 17 x 13 at 0x0500, version 3; each info byte, its CRC-8, then the grid
from byte 4) and the defect records: the counts of classes 0-10 at 0xE00
(class 5 two bytes at 0xE05, no class 6), their records from 0xE0B (25
bits, 27 for classes 1 and 2, 26 for class 3: the column code in bits
12-24, the row code in bits 0-11, most significant bit first, each class
from a fresh byte).

The CRC-8 is python3-crcmod's CRC-8/DVB-S2 (polynomial 0xD5, 0xEA in
Koopman notation as module blocks give it; most significant bit first
from 0) over the block from byte 2 (670 or 886 bytes), as the driver
checks it.

    imx405_nvm.py OUT [--defect CLASS,C,R]... [--bad-large-lsc]

C and R are the module's codes (column + 8, row + 44). Debian's
python3-crcmod, run by the system interpreter."""
import argparse
import sys

import crcmod

from module_image import DEFAULT_SERIAL, Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 6144
SERIAL_AT = 0x27
SMALL_LSC, LARGE_LSC = 0x00C0, 0x0500
COUNTS_AT, STREAM_AT = 0xE00, 0xE0B
EXTRA_COUNTS = (0x84C, 0x862)
CLASSES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
DEFAULT_DEFECTS = [(0, 8, 44)]  # the 2 x 4 cluster at the array's corner
crc8 = crcmod.mkCrcFun(0x1D5, initCrc=0, rev=False, xorOut=0)


def width(cls):
    return 27 if cls in (1, 2) else 26 if cls == 3 else 25


def shading(image, at, version, columns, rows, bad):
    grid = columns * rows * 4
    image[at] = 3 | version << 2
    for i in range(grid):
        c, r = i % columns, (i // columns) % rows
        # The large grid covers 0x84C and 0x862, the counts of the two extra
        # defect classes: those two bytes stay 0, so they name no defects.
        if at + 4 + i not in EXTRA_COUNTS:
            image[at + 4 + i] = 0x40 + 4 * abs(c - columns // 2) + 4 * abs(r - rows // 2)
    image[at + 1] = crc8(bytes(image[at + 2:at + 4 + grid])) ^ (1 if bad else 0)


def build(serial, defects, bad_large):
    image = bytearray(IMAGE_BYTES)
    image[0x20] = 3
    image[0x22], image[0x23], image[0x25], image[0x26] = 0x22, 1, 0x53, 0x01
    image[SERIAL_AT:SERIAL_AT + len(serial)] = serial
    image[0x35], image[0x36] = 0x40, 0x60  # actuator 2, lens 3
    image[0x7A:0x7C] = (120).to_bytes(2, "little")
    image[0x7C:0x7E] = (880).to_bytes(2, "little")
    shading(image, SMALL_LSC, 2, 15, 11, False)
    shading(image, LARGE_LSC, 3, 17, 13, bad_large)
    bits = Bits(image, STREAM_AT)
    for cls in CLASSES:
        mine = [d for d in defects if d[0] == cls]
        set_count(image, COUNTS_AT + cls, cls, len(mine))
        if mine:
            bits.fresh_byte()
        for _, c, r in mine:
            if not (0 <= c < 8192 and 0 <= r < 4096):
                raise ValueError(f"defect {cls},{c},{r} does not fit its record")
            bits.put(c << 12 | r, width(cls))
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--defect", action="append", default=[], help="CLASS,C,R")
    p.add_argument("--bad-large-lsc", action="store_true", help="the 17 x 13 block's CRC off by one")
    a = p.parse_args(argv)
    defects = parse_defects(p, a.defect, CLASSES, fields=(3,))
    check_counts(p, defects, CLASSES, "class")
    return write(p, a.out, lambda: build(bytes.fromhex(DEFAULT_SERIAL), defects or DEFAULT_DEFECTS, a.bad_large_lsc))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
