#!/usr/bin/env python3
"""Writes an IMX414 module NVM image (5120 bytes), the simulated front
module's default and a host's module data: layout byte 0xF2 at 0x200, the
module serial at 0x213, the lens-shading block at 0x260 (status, two
bytes, a 15 x 11 grid of four colours from 0x263, the checksum at 0x4F7
that makes the block sum to 0 modulo 256), and the defect records: the
counts of types 0-10 at 0xE00 (type 5 two bytes at 0xE05, type 6 none),
their bit stream from 0xE0B (x + 8 and y + 16 in 12 bits each, then the
type's direction bits, most significant bit first, each type from a fresh
byte), type 11's count at 0x7E0 and its stream from 0x7E1. The part's
16-byte id is not in the image (the model's is zero).

    imx414_nvm.py OUT [--lsc-status N] [--serial HEX22] [--defect TYPE,X,Y[,DIR]]...

Standard library only."""
import argparse
import sys

from module_image import DEFAULT_SERIAL, Bits, check_counts, parse_defects, parse_serial, set_count, write

IMAGE_BYTES = 5120
LAYOUT_AT, LAYOUT = 0x200, 0xF2
SERIAL_AT = 0x213
LSC_AT, LSC_GRID_AT, LSC_CHECKSUM_AT = 0x260, 0x263, 0x4F7
LSC_COLUMNS, LSC_ROWS, LSC_CHANNELS = 15, 11, 4
COUNTS_AT, STREAM_AT = 0xE00, 0xE0B
EXTRA_COUNT_AT, EXTRA_STREAM_AT = 0x7E0, 0x7E1
TYPES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
DIRECTION_BITS = {1: 2, 2: 2, 3: 1}
DEFAULT_DEFECTS = [(0, 100, 200, 0), (1, 500, 600, 1), (4, 335, 9, 0), (11, 40, 30, 0)]
ROOM = "the defect records run past their room"
DEFAULT_LSC_STATUS = 0x23  # low bits 3: a valid block; above 0x17: the first mode table


def record(bits, kind, x, y, direction):
    width = DIRECTION_BITS.get(kind, 0)
    if not (0 <= x + 8 < 4096 and 0 <= y + 16 < 4096 and 0 <= direction < (1 << width or 1)):
        raise ValueError(f"defect {kind},{x},{y} does not fit its record")
    bits.put(x + 8, 12)
    bits.put(y + 16, 12)
    if width:
        bits.put(direction, width)


def shading(image, status):
    image[LSC_AT:LSC_AT + 3] = bytes([status, 0, 0])
    at = LSC_GRID_AT
    for _ in range(LSC_CHANNELS):
        for r in range(LSC_ROWS):
            for c in range(LSC_COLUMNS):
                # Gains rise from the centre outwards.
                image[at] = 0x40 + 6 * abs(c - LSC_COLUMNS // 2) + 6 * abs(r - LSC_ROWS // 2)
                at += 1
    image[LSC_CHECKSUM_AT] = (-sum(image[LSC_AT:at])) & 0xFF


def build(serial, status, defects):
    image = bytearray(IMAGE_BYTES)
    image[LAYOUT_AT] = LAYOUT
    image[SERIAL_AT:SERIAL_AT + len(serial)] = serial
    shading(image, status)
    bits = Bits(image, STREAM_AT, IMAGE_BYTES, ROOM)
    for kind in TYPES:
        mine = [d for d in defects if d[0] == kind]
        set_count(image, COUNTS_AT + kind, kind, len(mine))
        if mine:
            bits.fresh_byte()
        for _, x, y, direction in mine:
            record(bits, kind, x, y, direction)
    extra = [d for d in defects if d[0] == 11]
    image[EXTRA_COUNT_AT] = len(extra)
    bits = Bits(image, EXTRA_STREAM_AT, COUNTS_AT, ROOM)
    for _, x, y, direction in extra:
        record(bits, 11, x, y, direction)
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--lsc-status", type=lambda v: int(v, 0), default=DEFAULT_LSC_STATUS,
                   help="the shading block's status byte (0x17 or less selects the second mode table)")
    p.add_argument("--serial", default=DEFAULT_SERIAL, help="11 bytes in hex")
    p.add_argument("--defect", action="append", default=[], help="TYPE,X,Y[,DIR]")
    a = p.parse_args(argv)
    serial = parse_serial(p, a.serial)
    if not 0 <= a.lsc_status <= 0xFF:
        p.error("the status is one byte")
    defects = parse_defects(p, a.defect, TYPES + [11])
    check_counts(p, defects, TYPES + [11], "type")
    return write(p, a.out, lambda: build(serial, a.lsc_status, defects or DEFAULT_DEFECTS))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
