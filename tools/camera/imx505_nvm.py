#!/usr/bin/python3
"""Writes an IMX505 module NVM image (6144 bytes), a simulated module's
default: the block layout's FE 00 header of revision 4 (module id at 4,
configuration at 6, the colour-shading block's offset at 13), the shading
block (info byte 3 | version << 2, its CRC-8, the grid's columns and
rows, then four 19 x 15 planes, row after row), the module-code bytes at
0x0FCC-0x0FD4 (0x0FCE unused) and the defect records: the counts of
classes 0-10 at 0xE00 (class 5 two bytes at 0xE05, no class 6), their records from 0xE0B
(25 bits, 27 for classes 1 and 2, 26 for class 3: the column code in bits
12-24, the row code in bits 0-11, most significant bit first, each class
from a fresh byte); classes 11 and 12 a count at 0x445 or 0x45C and their
records from bit 5 of the byte after it.

The CRC-8 is python3-crcmod's CRC-8/DVB-S2 (polynomial 0xD5, 0xEA in
Koopman notation as module blocks give it; most significant bit first
from 0) over the block from byte 2 (1142 bytes).

    imx505_nvm.py OUT [--defect CLASS,C,R]... [--bad-lsc] [--no-header]

C and R are the module's codes: classes 0-10 code column + 40 and row +
228, classes 11 and 12 the column and row themselves. --no-header writes
the image without its FE 00 header (no container takes it). Debian's
python3-crcmod, run by the system interpreter."""
import argparse
import sys

import crcmod

from module_image import Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 6144
# A module and shading version the block registry's 19 x 15 parser names.
MODULE_ID, CONFIG, SHADING_VERSION = 0x49, 0, 3
SHADING_SLOT, SHADING_AT = 13, 0x0500
COLUMNS, ROWS = 19, 15
COUNTS_AT, STREAM_AT = 0xE00, 0xE0B
EXTRA = {11: 0x445, 12: 0x45C}
CLASSES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
MODULE_CODE = {0xFCC: 0x50, 0xFCD: 0x45, 0xFCF: 0x4C, 0xFD0: 0x4C, 0xFD1: 0x4F, 0xFD2: 0x52, 0xFD3: 0x49, 0xFD4: 0x4E}
# The 2 x 4 cluster at mode 0's corner and one plain pixel at (100, 50).
DEFAULT_DEFECTS = [(0, 40, 228), (11, 50, 100)]
crc8 = crcmod.mkCrcFun(0x1D5, initCrc=0, rev=False, xorOut=0)


def width(cls):
    return 27 if cls in (1, 2) else 26 if cls == 3 else 25


def shading(image, bad):
    grid = COLUMNS * ROWS * 4
    image[SHADING_AT] = 3 | SHADING_VERSION << 2
    image[SHADING_AT + 2], image[SHADING_AT + 3] = COLUMNS, ROWS
    for i in range(grid):
        c, r = i % COLUMNS, (i // COLUMNS) % ROWS
        image[SHADING_AT + 4 + i] = 0x40 + 4 * abs(c - COLUMNS // 2) + 4 * abs(r - ROWS // 2)
    image[SHADING_AT + 1] = crc8(bytes(image[SHADING_AT + 2:SHADING_AT + 4 + grid])) ^ (1 if bad else 0)
    image[SHADING_SLOT:SHADING_SLOT + 2] = SHADING_AT.to_bytes(2, "little")


def records(image, defects, cls, bits):
    for _, c, r in (d for d in defects if d[0] == cls):
        if not (0 <= c < 8192 and 0 <= r < 4096):
            raise ValueError(f"defect {cls},{c},{r} does not fit its record")
        bits.put(c << 12 | r, width(cls))


def build(defects, bad_lsc, header):
    image = bytearray(IMAGE_BYTES)
    if header:
        image[0:3] = bytes([0xFE, 0x00, 4])
        image[4:6] = MODULE_ID.to_bytes(2, "little")
        image[6] = CONFIG
        shading(image, bad_lsc)
    for at, v in MODULE_CODE.items():
        image[at] = v
    bits = Bits(image, STREAM_AT)
    for cls in CLASSES:
        mine = [d for d in defects if d[0] == cls]
        set_count(image, COUNTS_AT + cls, cls, len(mine))
        if mine:
            bits.fresh_byte()
        records(image, defects, cls, bits)
    for cls, at in EXTRA.items():
        mine = [d for d in defects if d[0] == cls]
        image[at] = len(mine)
        extra = Bits(image, at + 1, end=SHADING_AT if header else None, past="the class records run into the next block")
        extra.bit += 2  # from bit 5
        records(image, defects, cls, extra)
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--defect", action="append", default=[], help="CLASS,C,R")
    p.add_argument("--bad-lsc", action="store_true", help="the shading block's CRC off by one")
    p.add_argument("--no-header", action="store_true", help="no FE 00 header (and so no shading block)")
    a = p.parse_args(argv)
    kinds = CLASSES + list(EXTRA)
    defects = parse_defects(p, a.defect, kinds, fields=(3,))
    check_counts(p, defects, kinds, "class")
    return write(p, a.out, lambda: build(defects or DEFAULT_DEFECTS, a.bad_lsc, not a.no_header))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
