#!/usr/bin/python3
"""Writes an IMX613 module OTP image (5632 bytes), the simulated module's
default and a host's module data: block_nvm.py's default image of module
family 0x39 (its block-registry header at 0, its blocks from 0x100) with
the packed defect map from 0x1000: the counts of categories 0-4 (bytes),
5 (two bytes, big endian), 7-10 (bytes; no category 6), then from 0x100B
the categories' entries as one bit stream (most significant bit first,
each category from a fresh byte). An entry is the column (13 bits) above
the row (12 bits) of the sensor pixel plus the module's offsets (8
columns, 48 rows), then categories 1 and 2 two type bits, category 3 one.
The phase pixels' gain map (312 bytes) and crosstalk map (384 bytes), in
the layout of the IMX405's (imx405_nvm.py's balanced synthetic
calibration), lie at 0x0A02 and 0x0B82: the revision-4 header's slots 43
and 45 name their blocks, whose first two bytes (the length here) come
before the data. --no-pdaf leaves both out. The lens's distortion record
(the family's H4 layout, block_nvm.py's DistCal block of version 2) lies
at 0x0D10: focal length 4.25 mm, radius 2.5 mm, distortion centre
(0.375, -0.625), optical centre (-0.125, 0.25), pixel size 1.0 um.

    imx613_otp.py OUT [--defect CAT,ROW,COL[,TYPE]]... [--no-pdaf]

Needs python3-crcmod (block_nvm.py's CRC)."""
import argparse
import os
import sys
import tempfile

import block_nvm
from imx405_nvm import pdaf_gain, pdaf_xtalk
from module_image import Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 5632
COUNTS, STREAM = 0x1000, 0x100B
ROW_OFFSET, COLUMN_OFFSET = 48, 8
TYPE_BITS = {0: 0, 1: 2, 2: 2, 3: 1, 4: 0, 5: 0, 7: 0, 8: 0, 9: 0, 10: 0}
ORDER = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
GAIN_SLOT, XTALK_SLOT = 43, 45
GAIN_BLOCK, XTALK_BLOCK = 0x0A00, 0x0B80
DIST_BLOCK, DIST_CENTRE, DIST_OPTICAL, DIST_PIXEL = 0x0D10, "0.375,-0.625", "-0.125,0.25", "1.0"
DEFAULT_DEFECTS = [(0, 100, 200, 0), (1, 500, 600, 1), (4, 335, 9, 0), (5, 2100, 40, 0), (5, 3000, 4000, 0)]


def entry(category, row, column, kind):
    bits = TYPE_BITS[category]
    r, c = row + ROW_OFFSET, column + COLUMN_OFFSET
    if not (0 <= r < 4096 and 0 <= c < 8192 and 0 <= kind < (1 << bits or 1)):
        raise ValueError(f"defect {category},{row},{column} does not fit its entry")
    return ((c << 12 | r) << bits) | kind, 25 + bits


def base_image():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "blocks.bin")
        if block_nvm.main([path, "--size", str(IMAGE_BYTES), "--family", "0x39", "--blocks-at", "0x100", "--dist", "2",
                           "--dist-at", hex(DIST_BLOCK), "--dist-centre", DIST_CENTRE, "--dist-optical=" + DIST_OPTICAL,
                           "--dist-pixel", DIST_PIXEL]):
            raise ValueError("block_nvm.py could not write the module's blocks")
        with open(path, "rb") as f:
            return bytearray(f.read())


def place_pdaf(image):
    for slot, at, data in ((GAIN_SLOT, GAIN_BLOCK, pdaf_gain()), (XTALK_SLOT, XTALK_BLOCK, pdaf_xtalk())):
        if any(image[at:at + 2 + len(data)]):
            raise ValueError(f"the phase-pixel block at {at:#x} overlaps the module's blocks")
        image[slot:slot + 2] = at.to_bytes(2, "little")
        image[at:at + 2] = len(data).to_bytes(2, "little")
        image[at + 2:at + 2 + len(data)] = data


def build(defects, pdaf=True):
    image = base_image()
    if any(image[COUNTS:]):
        raise ValueError("the module's blocks reach the defect map")
    if pdaf:
        place_pdaf(image)
    bits = Bits(image, STREAM, past="the defect map runs past the image")
    for category in ORDER:
        mine = [d for d in defects if d[0] == category]
        set_count(image, COUNTS + category, category, len(mine))
        bits.fresh_byte()
        for _, row, column, kind in mine:
            bits.put(*entry(category, row, column, kind))
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--defect", action="append", default=[], help="CAT,ROW,COL[,TYPE]")
    p.add_argument("--no-pdaf", action="store_true", help="no phase-pixel gain and crosstalk maps")
    a = p.parse_args(argv)
    defects = parse_defects(p, a.defect, TYPE_BITS) if a.defect else DEFAULT_DEFECTS
    check_counts(p, defects, ORDER, "category")
    return write(p, a.out, lambda: build(defects, not a.no_pdaf))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
