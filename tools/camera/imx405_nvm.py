#!/usr/bin/python3
"""Writes an IMX405 module NVM image (6144 bytes), a simulated module's
default and a host's module data: header revision 3 at 0x20 (byte 2 not
12, so the channel's swing holds), the module serial at 0x27, the lens
and actuator ids, the focus actuator's reference 128 at 0x98 and its
resonance at 0xAE (80 Hz, half precision), the two lens-shading blocks
(15 x 11 at 0x00C0, version 2; 17 x 13 at 0x0500, version 3; each info
byte, its CRC-8, then the grid from byte 4) and the defect records: the
counts of classes 0-10 at 0xE00 (class 5 two bytes at 0xE05, no class
6), their records from 0xE0B (25 bits, 27 for classes 1 and 2, 26 for
class 3: the column code in bits 12-24, the row code in bits 0-11, most
significant bit first, each class from a fresh byte).

The CRC-8 is python3-crcmod's CRC-8/DVB-S2 (polynomial 0xD5, 0xEA in
Koopman notation as module blocks give it; most significant bit first
from 0) over the block from byte 2 (670 or 886 bytes), as the driver
checks it.

The image is also a block-registry one: the header of revision 1 at 0
(FE 00 01: 30 bytes, before the fixed map's 0x20) names a build-
information block of revision 2 at 0x15E0 (28 bytes: project 0x22,
version 1, build 0x53, configuration 1, the serial, actuator 2 and lens
3, as the fixed map) and an APS common-calibration block of revision 6
at 0x1600 (298 bytes): the simulated
lens's resonance (80 Hz, Q 5), its position from the Hall code (the
quadratic and line of the lens's cubic less its 20 um of sag over the
linear range's codes), the linear range's codes and positions, the end stops at codes
1024 and 2047, the calibration temperature 35 C, the cubic from mA to
um and its inverse, and the sensitivities (0.665 mA/um, 1.5 um/mA). A
revision-6 block sets no controller for a project outside its table
(the module's 0x22), so the sensor's record, filled from zero, names
v01; the fixed map keeps its own APS block at 0x3D0 (the same end stops
and polynomials).

The phase-pixel calibration sits at the module's places, which the
header of revision 1 also names (bytes 18 and 20): a synthetic one of a
module whose two phase pixels see the same light. The gain map at 0x0B00
(312 bytes: 96 pairs of 13-bit codes, H1
then H0, most significant bit first, over 16 x 6 nodes) holds 1024 (1.0)
plus 4 per column and 8 per row away from the array's centre, the same
for both pixels; the crosstalk map at 0x0C40 (384 bytes: eight blocks of
48 signed bytes over 8 x 6 nodes, H0 right, left, above, below, then H1
left, right, above, below) holds (column + row) mod 5 - 2 + the block's
index, the partners' blocks equal.

With --ois the module is one of project 0x24 with a stabiliser: the
header of revision 1 also names (byte 22) a Vaskel calibration block of
revision 6 at 0x1730 (166 bytes, the basic form) describing the simulated
CS40L60's lens shift: Hall pair and drive axes along x and y (0 and 90
degrees, axis factors 1), 10 Hall codes and 4 drive codes a micrometre,
neutral Hall 0, gain scale 1, its plant at 75 Hz (Q 5) and both stop sets
at its 120 um shift stops (Hall +-1200, drives +-480). The configuration-1
Vaskel layouts give a lens factor only to their own projects; 0x24's is 1.

    imx405_nvm.py OUT [--defect CLASS,C,R]... [--bad-large-lsc] [--short-pdaf] [--ois]

--short-pdaf makes the header name a gain map 200 bytes before the image's
end (shorter than its layout): the driver reads the sections at their
places whatever the header names.

C and R are the module's codes (column + 8, row + 44). Debian's
python3-crcmod and python3-numpy, run by the system interpreter."""
import argparse
import struct
import sys

import crcmod

from block_nvm import float16, float24
from module_image import DEFAULT_SERIAL, Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 6144
SERIAL_AT = 0x27
SMALL_LSC, LARGE_LSC = 0x00C0, 0x0500
COUNTS_AT, STREAM_AT = 0xE00, 0xE0B
EXTRA_COUNTS = (0x84C, 0x862)
CLASSES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
DEFAULT_DEFECTS = [(0, 8, 44)]  # the 2 x 4 cluster at the array's corner
crc8 = crcmod.mkCrcFun(0x1D5, initCrc=0, rev=False, xorOut=0)
BUILD_BLOCK, BUILD_BYTES = 0x15E0, 28
APS_BLOCK, APS_BYTES = 0x1600, 298
FIXED_APS = 0x03D0
# The simulated lens (sim/devices' lens plant): um from mA, mA a code.
CUBIC = (0.0, 1.5, 0.002, -0.00001)
MA_PER_CODE = 0.14655593
# Position (um) from the Hall code: least-squares quadratic and line of
# the cubic less the sag over the linear range's codes (Hall codes 76-876,
# the drive's 1100-1900; within 0.8 and 1.0 um there); mA from um: the
# cubic's inverse over 0-150 mA.
DELTA_C = (-21.9529098, 0.238201066, -1.99361908e-06)
LINE = (-21.6077958, 0.23630314)
MA_FROM_UM = (7.54794344e-04, 0.665018454, -5.06358714e-04, 1.59846586e-06)
BOTTOM_STOP, TOP_STOP, LINEAR_CODES = 1024, 2047, (1100, 1900)
PDAF_GAIN, PDAF_XTALK = 0x0B00, 0x0C40
XTALK_BLOCKS = (0, 1, 2, 3, 1, 0, 2, 3)  # H1's blocks copy H0's partner direction
PROJECT, OIS_PROJECT = 0x22, 0x24
VASKEL_BLOCK, VASKEL_BYTES = 0x1730, 166
# The simulated CS40L60's stabiliser (sim/devices/cs40l60_chip.h): Hall and
# drive codes a micrometre of lens shift, its shift stops and its plant's
# resonance.
OIS_HALL_PER_UM, OIS_DRIVE_PER_UM, OIS_STOP_UM, OIS_PLANT_HZ = 10.0, 4.0, 120.0, 75.0


def position(code):
    e = (code - 1024) * MA_PER_CODE
    return CUBIC[0] + e * (CUBIC[1] + e * (CUBIC[2] + e * CUBIC[3]))


def le16(image, at, v):
    image[at:at + 2] = (int(v) & 0xFFFF).to_bytes(2, "little")


def vaskel_block():
    """Revision 6, basic form: the stop sets' readings at +X, -X, +Y, -Y,
    the first Hall channel's at 60 + 4k, the second's at 62 + 4k (and the
    second set's from 150, its drives from 134)."""
    b = bytearray(VASKEL_BYTES)
    b[0] = 6
    b[6:8] = float16(1.0)
    b[8:10], b[10:12] = float16(OIS_DRIVE_PER_UM), float16(OIS_DRIVE_PER_UM)
    b[12:16], b[16:20] = struct.pack("<f", 0.0), struct.pack("<f", 90.0)
    b[24:26], b[26:28] = float16(0.0), float16(0.0)
    b[28:30], b[30:32] = float16(OIS_HALL_PER_UM), float16(OIS_HALL_PER_UM)
    b[32:34], b[34:36] = float16(5.0), float16(5.0)
    b[36:40], b[40:44] = struct.pack("<f", 0.0), struct.pack("<f", 90.0)
    for at in (48, 50, 52, 54):
        b[at:at + 2] = float16(1.0)
    b[56:58], b[58:60] = float16(OIS_PLANT_HZ), float16(OIS_PLANT_HZ)
    hall, drive = OIS_HALL_PER_UM * OIS_STOP_UM, OIS_DRIVE_PER_UM * OIS_STOP_UM
    for k, (x, y) in enumerate(((1, 0), (-1, 0), (0, 1), (0, -1))):
        for base, scale in ((60, hall), (150, hall), (134, drive)):
            b[base + 4 * k:base + 4 * k + 2] = struct.pack("<h", int(x * scale))
            b[base + 4 * k + 2:base + 4 * k + 4] = struct.pack("<h", int(y * scale))
    return b


def build_block(serial, project=PROJECT):
    """Layout A (revision 2): project, version, plant code (bits 7..3),
    build and configuration as the fixed map's header gives them, the
    serial from byte 7, the actuator and lens ids (top three bits)."""
    b = bytearray(BUILD_BYTES)
    b[0], b[2], b[3], b[5], b[6] = 2, project, 1, 0x53, 0x01
    b[7:7 + min(len(serial), 11)] = serial[:11]
    b[21], b[22] = 0x40, 0x60
    return b


def aps_block(image):
    """The revision-6 layout's rows (block offsets)."""
    b = bytearray(APS_BYTES)
    b[0] = 6
    b[50:52], b[52:54] = float16(80.0), float16(5.0)
    for i, c in enumerate(DELTA_C):
        b[62 + 3 * i:65 + 3 * i] = float24(c)
    b[71:74], b[74:77] = float24(LINE[0]), float24(LINE[1])
    b[124:126] = float16(35.0)
    le16(b, 134, LINEAR_CODES[0])
    le16(b, 136, LINEAR_CODES[1])
    b[146:148], b[148:150] = float16(position(LINEAR_CODES[0])), float16(position(LINEAR_CODES[1]))
    le16(b, 152, BOTTOM_STOP)
    le16(b, 154, 0)
    le16(b, 156, 1000)
    le16(b, 158, TOP_STOP)
    b[160:162], b[166:168] = float16(position(BOTTOM_STOP)), float16(position(TOP_STOP))
    for i in range(4):
        b[268 + 3 * i:271 + 3 * i] = float24(MA_FROM_UM[i])
        b[283 + 3 * i:286 + 3 * i] = float24(CUBIC[i])
    b[280:283], b[295:298] = float24(0.665), float24(1.5)
    return b


def fixed_aps(image):
    """The fixed map's APS block: the same stops, delta codes and
    polynomials (face up and down), the sensitivities."""
    a = FIXED_APS
    le16(image, a + 2, BOTTOM_STOP)
    le16(image, a + 4, 0)
    le16(image, a + 6, 1000)
    le16(image, a + 8, TOP_STOP)
    image[a + 0x0E:a + 0x10], image[a + 0x18:a + 0x1A] = float16(position(BOTTOM_STOP)), float16(position(TOP_STOP))
    for i in range(4):
        for at, v in ((0x1A, CUBIC[i]), (0x29, MA_FROM_UM[i]), (0x50, CUBIC[i]), (0x5F, MA_FROM_UM[i])):
            image[a + at + 3 * i:a + at + 3 * i + 3] = float24(v)
    image[a + 0x26:a + 0x29], image[a + 0x35:a + 0x38] = float24(1.5), float24(0.665)


def pdaf_gain():
    values = []
    for k in range(96):
        i, j = k % 16, k // 16
        g = 1024 + 4 * abs(2 * i - 15) // 2 + 8 * abs(2 * j - 5) // 2
        values += [g, g]  # H1, then H0
    acc, bits = 0, 0
    out = bytearray()
    for v in values:
        acc, bits = acc << 13 | v, bits + 13
        while bits >= 8:
            bits -= 8
            out.append(acc >> bits & 0xFF)
    assert len(out) == 312
    return out


def pdaf_xtalk():
    out = bytearray()
    for b in XTALK_BLOCKS:
        for n in range(48):
            out.append(((n % 8 + n // 8) % 5 - 2 + b) & 0xFF)
    return out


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
    # The check covers 670 bytes from byte 2 for the small grid (8 past it),
    # 886 for the large (to its end).
    checked = 670 if grid == 660 else 886
    image[at + 1] = crc8(bytes(image[at + 2:at + 2 + checked])) ^ (1 if bad else 0)


def build(serial, defects, bad_large, short_pdaf=False, ois=False):
    image = bytearray(IMAGE_BYTES)
    image[0:3] = b"\xfe\x00\x01"
    le16(image, 6, BUILD_BLOCK)
    le16(image, 24, APS_BLOCK)
    project = OIS_PROJECT if ois else PROJECT
    image[BUILD_BLOCK:BUILD_BLOCK + BUILD_BYTES] = build_block(serial, project)
    if ois:
        le16(image, 22, VASKEL_BLOCK)
        image[VASKEL_BLOCK:VASKEL_BLOCK + VASKEL_BYTES] = vaskel_block()
    image[APS_BLOCK:APS_BLOCK + APS_BYTES] = aps_block(image)
    fixed_aps(image)
    image[0x20] = 3
    image[0x22], image[0x23], image[0x25], image[0x26] = project, 1, 0x53, 0x01
    image[SERIAL_AT:SERIAL_AT + len(serial)] = serial
    image[0x35], image[0x36] = 0x40, 0x60  # actuator 2, lens 3
    image[0x7A:0x7C] = (120).to_bytes(2, "little")
    image[0x7C:0x7E] = (880).to_bytes(2, "little")
    le16(image, 0x98, 128)  # the focus actuator's reference (code / 4)
    image[0xAE:0xB0] = float16(80.0)  # the simulated lens's resonance, Hz
    image[PDAF_GAIN:PDAF_GAIN + 312] = pdaf_gain()
    image[PDAF_XTALK:PDAF_XTALK + 384] = pdaf_xtalk()
    le16(image, 18, IMAGE_BYTES - 200 if short_pdaf else PDAF_GAIN)
    le16(image, 20, PDAF_XTALK)
    shading(image, SMALL_LSC, 2, 15, 11, False)
    shading(image, LARGE_LSC, 3, 17, 13, bad_large)
    bits = Bits(image, STREAM_AT, BUILD_BLOCK, "the defect records run into the module blocks at 0x15E0")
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
    p.add_argument("--short-pdaf", action="store_true", help="a gain map cut short by the image's end")
    p.add_argument("--ois", action="store_true", help="a stabilised module of project 0x24 with its Vaskel block")
    a = p.parse_args(argv)
    defects = parse_defects(p, a.defect, CLASSES, fields=(3,))
    check_counts(p, defects, CLASSES, "class")
    return write(p, a.out, lambda: build(bytes.fromhex(DEFAULT_SERIAL), defects or DEFAULT_DEFECTS, a.bad_large_lsc,
                                            a.short_pdaf, a.ois))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
