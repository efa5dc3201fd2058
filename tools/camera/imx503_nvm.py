#!/usr/bin/python3
"""Writes an IMX503 module image (the part's 8192-byte OTP) in the flat
layout, a simulated module's default, with its defect records.

Defects: byte 0x14C0 counts a leading block of 25-bit records (none
here); the counts of categories 0-4 at 0x14C1-0x14C5, category 5 two
bytes (big endian) at 0x14C6, categories 6-8 at 0x14C8-0x14CA; the
records from 0x14CB, each category from a fresh byte, most significant bit
first. A record holds the column code (13 bits) and the row code (12
bits), the codes being the pixel + 8 (column) and + 36 (row); categories
1 and 2 add a 2-bit type, category 3 a 1-bit type in the low bits (27, 27
and 26 bits), the others are 25 bits. Category 0 names the pixel and the
three rows below it; categories 1 and 2 a partner 2 or 4 away by type
(right, down right, down, down left), category 3 6 down (type 0) or right
(type 1). Categories 9 and 10 belong to the block-registry container and
are not written.

    imx503_nvm.py OUT [--defect CAT,C,R[,TYPE]]...

Standard library only."""
import argparse
import sys

from module_image import Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 8192
STREAM_AT = 0x14CB
COUNT_AT = {0: 0x14C1, 1: 0x14C2, 2: 0x14C3, 3: 0x14C4, 4: 0x14C5, 5: 0x14C6, 6: 0x14C8, 7: 0x14C9, 8: 0x14CA}
TYPE_BITS = {1: 2, 2: 2, 3: 1}
COLUMN_CODE, ROW_CODE = 8, 36
# Every category once: a column of four, a pair at column 1 whose partner
# (down left) is off the array, pairs of categories 2 and 3, single pixels
# (one past row 2048), and category 7 naming category 6's pixel again:
# thirteen pixels.
DEFAULT_DEFECTS = [(0, 100, 200, 0), (1, 1, 50, 3), (2, 500, 600, 1), (3, 700, 800, 1), (4, 900, 1000, 0),
                   (5, 1100, 1200, 0), (6, 1300, 2100, 0), (7, 1300, 2100, 0), (8, 1500, 2500, 0)]


def build(defects):
    image = bytearray(IMAGE_BYTES)
    image[0] = 0x43
    bits = Bits(image, STREAM_AT)
    for cat in sorted(COUNT_AT):
        mine = [d for d in defects if d[0] == cat]
        set_count(image, COUNT_AT[cat], cat, len(mine))
        if not mine:
            continue
        bits.fresh_byte()
        t = TYPE_BITS.get(cat, 0)
        for _, column, row, kind in mine:
            bits.put(((column + COLUMN_CODE) << (12 + t)) | ((row + ROW_CODE) << t) | (kind & ((1 << t) - 1)), 25 + t)
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--defect", action="append", default=[], help="CAT,C,R[,TYPE]")
    a = p.parse_args(argv)
    defects = parse_defects(p, a.defect, set(COUNT_AT))
    check_counts(p, defects, COUNT_AT, "category")
    return write(p, a.out, lambda: build(defects or DEFAULT_DEFECTS))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
