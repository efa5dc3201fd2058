#!/usr/bin/env python3
"""Writes an IMX603 module OTP image (8192 bytes), the simulated module's
default and a host's module data: the FE 00 header of revision 1, the
module serial at 0x24, the build information a shipped module carries
(header word 6 names its block at 0x40: version 2, project byte 2, project
version 3, plant code in bits 7..3 of 4, camera build 5, configuration
number 6, the serial from 7) and a packed defect map at 0x1480 (the
skipped-entry count, the category counts, then the categories' entries as
one bit stream, most significant bit first, each category from a fresh
byte). --project-version 0 gives an early module, which the driver runs
on its second mode table; --no-build leaves the block out.

    imx603_otp.py OUT [--serial HEX22] [--defect CAT,ROW,COL[,TYPE]]...
                      [--project-version N | --no-build]

ROW and COL are sensor pixels; the map stores them plus the module's
offsets (28 rows, 8 columns). Standard library only."""
import argparse
import sys

from module_image import DEFAULT_SERIAL, Bits, check_counts, parse_defects, parse_serial, set_count, write

IMAGE_BYTES = 8192
SERIAL_AT = 0x24
MAP_AT = 0x1480
BUILD_AT, BUILD_BYTES = 0x40, 28
PROJECT, CAMERA_BUILD, CONFIG_NUMBER, PLANT = 0x39, 0x30, 0x01, 2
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


def build_block(serial, version):
    b = bytearray(BUILD_BYTES)
    b[0], b[2], b[3], b[4], b[5], b[6] = 2, PROJECT, version, PLANT << 3, CAMERA_BUILD, CONFIG_NUMBER
    b[7:7 + len(serial)] = serial
    return b


def build(serial, defects, version):
    image = bytearray(IMAGE_BYTES)
    image[0:4] = bytes([0xFE, 0x00, 0x01, 0x00])
    image[SERIAL_AT:SERIAL_AT + len(serial)] = serial
    if version is not None:
        image[6:8] = BUILD_AT.to_bytes(2, "little")
        image[BUILD_AT:BUILD_AT + BUILD_BYTES] = build_block(serial, version)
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
    p.add_argument("--project-version", type=lambda v: int(v, 0), default=1, help="0 to 255")
    p.add_argument("--no-build", action="store_true", help="no build information")
    a = p.parse_args(argv)
    if not 0 <= a.project_version <= 255:
        p.error("--project-version takes 0 to 255")
    version = None if a.no_build else a.project_version
    serial = parse_serial(p, a.serial)
    defects = parse_defects(p, a.defect, CATEGORIES)
    check_counts(p, defects, ORDER, "category")
    return write(p, a.out, lambda: build(serial, defects or DEFAULT_DEFECTS, version))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
