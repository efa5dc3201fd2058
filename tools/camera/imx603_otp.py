#!/usr/bin/env python3
"""Writes an IMX603 module OTP image (8192 bytes), the simulated module's
default and a host's module data: the FE 00 header, the module serial at
0x24 and a packed defect map at 0x1480 (the skipped-entry count, the
category counts, then the categories' entries as one bit stream, most
significant bit first, each category from a fresh byte).

    imx603_otp.py OUT [--serial HEX22] [--defect CAT,ROW,COL[,TYPE]]...

ROW and COL are sensor pixels; the map stores them plus the module's
offsets (28 rows, 8 columns). Standard library only."""
import argparse
import sys

from module_image import DEFAULT_SERIAL, Bits, check_counts, parse_defects, parse_serial, set_count, write

IMAGE_BYTES = 8192
SERIAL_AT = 0x24
MAP_AT = 0x1480
ROW_OFFSET, COLUMN_OFFSET = 28, 8
# Entry widths and field layout per category: bits, row shift, type bits.
CATEGORIES = {0: (25, 0, 0), 1: (27, 2, 2), 2: (27, 2, 2), 3: (26, 1, 1), 4: (25, 0, 0),
              5: (25, 0, 0), 7: (25, 0, 0), 8: (25, 0, 0), 9: (25, 0, 0)}
ORDER = [0, 1, 2, 3, 4, 5, 7, 8, 9]
COUNT_AT = {0: 0x1481, 1: 0x1482, 2: 0x1483, 3: 0x1484, 4: 0x1485, 5: 0x1486, 7: 0x1488, 8: 0x1489, 9: 0x148A}
DEFAULT_DEFECTS = [(0, 100, 200, 0), (1, 500, 600, 1), (4, 335, 9, 0), (5, 2100, 40, 0), (5, 3000, 4000, 0)]


def entry(category, row, column, kind):
    width, shift, type_bits = CATEGORIES[category]
    r, c = row + ROW_OFFSET, column + COLUMN_OFFSET
    if not (0 <= r < 4096 and 0 <= c < (1 << (width - shift - 12)) and 0 <= kind < (1 << type_bits or 1)):
        raise ValueError(f"defect {category},{row},{column} does not fit its entry")
    return (c << (shift + 12)) | (r << shift) | kind


def build(serial, defects):
    image = bytearray(IMAGE_BYTES)
    image[0:4] = bytes([0xFE, 0x00, 0x01, 0x00])
    image[SERIAL_AT:SERIAL_AT + len(serial)] = serial
    image[MAP_AT] = 0  # no skipped block
    bits = Bits(image, MAP_AT + 11, past="the defect map runs past the image")
    for category in ORDER:
        mine = [d for d in defects if d[0] == category]
        set_count(image, COUNT_AT[category], category, len(mine))
        bits.fresh_byte()
        for _, row, column, kind in mine:
            bits.put(entry(category, row, column, kind), CATEGORIES[category][0])
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--serial", default=DEFAULT_SERIAL, help="11 bytes in hex")
    p.add_argument("--defect", action="append", default=[], help="CAT,ROW,COL[,TYPE]")
    a = p.parse_args(argv)
    serial = parse_serial(p, a.serial)
    defects = parse_defects(p, a.defect, CATEGORIES)
    check_counts(p, defects, ORDER, "category")
    return write(p, a.out, lambda: build(serial, defects or DEFAULT_DEFECTS))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
