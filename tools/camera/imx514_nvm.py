#!/usr/bin/python3
"""Writes an IMX514 module NVM image (5120 bytes), a simulated module's
default: the "NVM0" header at 0x300 (ecc, type, rev 0, crc, global u16,
then the bases of the module block B, the optical-centre blocks C and D
and the lens-shading block E, u16 big-endian each), the module block
(module build byte at B+4, integrator byte B+5, camera build B+6-B+7,
serial bytes from B+8, IR-cut byte B+21, lens byte B+25), the optical
centres (four 12-bit big-endian pairs from C+2 and D+2; D's selector
nibble picks D), the shading block (status 3 | info << 2, its CRC-8, two
zero bytes, then four 15 x 11 planes, row after row), the colour-filter
byte 0x13C9 and the defect records: the counts of types 0-10 at 0x0F00
(type 5 two bytes at 0x0F05, no type 6), their records from 0x0F0B
({x 12, y 12} with 2 direction bits for types 1 and 2, one for type 3,
most significant bit first, each type from a fresh byte); the extra
type's count at 0x0670 and its records from 0x0671.

The CRC-8 is python3-crcmod's (polynomial 0xD5, initial 0, most
significant bit first) over the shading block from byte 2 (662 bytes).

    imx514_nvm.py OUT [--defect TYPE,X,Y[,D]]... [--bad-lsc] [--rev N]

X and Y are the module's field values: the driver takes x - 8 and y - 16
and mirrors types 0-10 (column 4031 - x, row 3023 - y); type 11 is the
extra type, as stored. --rev N writes a non-zero header revision (the
driver maps no field). Debian's python3-crcmod, run by the system
interpreter."""
import argparse
import sys

import crcmod

from module_image import Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 5120
HEADER, B, C, D, E = 0x300, 0x320, 0x370, 0x380, 0x0A00  # E clear of the extra records at 0x0670
COLUMNS, ROWS = 15, 11
COUNTS_AT, STREAM_AT = 0x0F00, 0x0F0B
EXTRA_COUNT, EXTRA_AT = 0x0670, 0x0671
TYPES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
SERIAL = bytes.fromhex("1a2b3c4d5e6f70")
# The 2 x 4 cluster at the far corner once mirrored, a pair, one plain
# pixel of the extra type.
DEFAULT_DEFECTS = [(0, 8, 16, 0), (1, 1008, 516, 2), (11, 100, 50, 0)]
crc8 = crcmod.mkCrcFun(0x1D5, initCrc=0, rev=False, xorOut=0)


def header(image, rev):
    image[HEADER:HEADER + 4] = bytes([0x01, 0x02, rev, 0x00])
    image[HEADER + 4:HEADER + 6] = (0x0100).to_bytes(2, "big")
    for k, base in enumerate((B, C, D, E)):
        image[HEADER + 6 + 2 * k:HEADER + 8 + 2 * k] = base.to_bytes(2, "big")


def module(image):
    image[B + 4] = 3                 # module build
    image[B + 5] = 0x2A              # integrator byte: plant 5
    image[B + 6:B + 8] = bytes([0x51, 0x4E])  # camera build C514E
    image[B + 8:B + 15] = SERIAL
    image[B + 21] = 2 << 5           # IR-cut filter 2
    image[B + 25] = 3 << 5           # lens 3
    for base, centre in ((C, (2016, 1512, 2020, 1510)), (D, (2000, 1500, 2004, 1498))):
        for k, v in enumerate(centre):
            image[base + 2 + 2 * k:base + 4 + 2 * k] = (v // 8).to_bytes(2, "big")
    image[D] = 0x01                  # the second block's selector: D's centres
    image[0x13C9] = 3 << 3           # colour-filter type 3


def shading(image, bad):
    grid = COLUMNS * ROWS * 4
    image[E] = 3 | 1 << 2
    for i in range(grid):
        c, r = i % COLUMNS, (i // COLUMNS) % ROWS
        image[E + 4 + i] = 0x40 + 4 * abs(c - COLUMNS // 2) + 4 * abs(r - ROWS // 2)
    image[E + 1] = crc8(bytes(image[E + 2:E + 4 + grid])) ^ (1 if bad else 0)


def direction_bits(kind):
    return 2 if kind in (1, 2) else 1 if kind == 3 else 0


def records(defects, kind, bits):
    for _, x, y, d in (e for e in defects if e[0] == kind):
        if not (0 <= x < 4096 and 0 <= y < 4096 and 0 <= d < (1 << direction_bits(kind))):
            raise ValueError(f"defect {kind},{x},{y},{d} does not fit its record")
        n = direction_bits(kind)
        bits.put((x << 12 | y) << n | d, 24 + n)


def build(defects, bad_lsc, rev):
    image = bytearray(IMAGE_BYTES)
    header(image, rev)
    module(image)
    shading(image, bad_lsc)
    bits = Bits(image, STREAM_AT)
    for kind in TYPES:
        mine = [e for e in defects if e[0] == kind]
        set_count(image, COUNTS_AT + kind, kind, len(mine))
        if mine:
            bits.fresh_byte()
        records(defects, kind, bits)
    extra = [e for e in defects if e[0] == 11]
    image[EXTRA_COUNT] = len(extra)
    records(defects, 11, Bits(image, EXTRA_AT, end=COUNTS_AT, past="the extra records run into the defect counts"))
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--defect", action="append", default=[], help="TYPE,X,Y[,D]")
    p.add_argument("--bad-lsc", action="store_true", help="the shading block's CRC off by one")
    p.add_argument("--rev", type=int, default=0, help="the NVM0 header's revision")
    a = p.parse_args(argv)
    kinds = TYPES + [11]
    defects = parse_defects(p, a.defect, kinds)
    check_counts(p, defects, kinds, "type")
    return write(p, a.out, lambda: build(defects or DEFAULT_DEFECTS, a.bad_lsc, a.rev & 0xFF))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
