#!/usr/bin/python3
"""Writes an IMX353, IMX356 or IMX372 module image (the part's 4096-byte
OTP), a simulated module's default.

Flat layout: byte 0 the layout byte (0x43), 1 the project (36), 2 its
version, 3 and 19-25 the module's identification, 4-5 the build word (big
endian), 0x34 the camera-project byte (bits 2-4: 3), the lens-shading
block at 96 (flags 3 in its first byte, the 15 x 11 grid's 660 bytes from
99, their checksum at 759: the grid and it sum to 0 in 8 bits).
Block layout (--block): bytes 0-2 FE 00 04, a block-registry header of
revision 4 (module 0x39 at 4, configuration 32 at 6, the blocks' offsets
at block_nvm.py's header places), the identification at 34-45 (KY: byte
34 25, byte 35 14), the build word at 37-38 (0x2A81), and from 128 the
blocks as tools/camera/block_nvm.py writes them (the shading grid 15 x 11
in four planes, the IMX372's 19 x 15, then the lens's distortion record:
focal length 4.25 mm, radius 2.5 mm, distortion centre (-0.25, 0.125),
optical centre (0.625, -0.375), pixel size 1.0 um; each block sealed by
its CRC-8). The identification
shares the header's later places (35-46): its bytes are chosen so that
each of those offsets points past the image, where the container takes
no block. An IMX372's block image carries its module code at 0xFCC,
0xFCD and 0xFCF-0xFD4 ("SW" "IDE372"; 0xFCE is not part of it).

Defects: the counts of categories 0-10 at 0xB00 (category 5 two bytes at
0xB05, no category 6), their records from 0xB0B, each category from a
fresh byte; categories 11 and 12 a count at 36 + 0xA85 or 36 + 0xA9C and
their records from bit 5 of the next byte. A record is 24 + q bits (q 1,
3, 3, 2 for categories 0-3, else 1), most significant bit first: q - 1
unused bits, the column code (13 bits), the row code (12 bits); the codes
are the pixel + 8 (column) and + 12 (row). Category 0 is a 2 x 4 block.
An IMX372's records (--chip IMX372) are coded the other way round: the
column code, the row code, then the type in the low q - 1 bits (a pair's
second pixel by type in categories 1-3, --defect CAT,C,R,TYPE); its
categories 11 and 12 belong to the container and are not written.

    imx356_nvm.py OUT [--block] [--chip IMX353|IMX356|IMX372] [--defect CAT,C,R[,TYPE]]... [--bad-lsc]

Standard library and, for --block, block_nvm's crcmod and numpy."""
import argparse
import sys

from module_image import Bits, check_counts, parse_defects, set_count, write

IMAGE_BYTES = 4096
COUNTS_AT, STREAM_AT, BASE2 = 0xB00, 0xB0B, 36
EXTRA = {11: BASE2 + 0xA85, 12: BASE2 + 0xA9C}
CATEGORIES = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10]
Q = {0: 1, 1: 3, 2: 3, 3: 2}
COLUMNS, ROWS, GRID = 15, 11, 660
# A block at the array's pixel (100, 50), the pixel (2, 8) (codes 10, 20)
# and one of category 11 at (300, 200).
DEFAULT_DEFECTS = [(0, 108, 62, 0), (1, 10, 20, 0), (11, 308, 212, 0)]
# The IMX372's: the block, a pair of type 1 (its second pixel 2 right and
# 2 down) and a single pixel: eleven pixels.
DEFAULT_DEFECTS_372 = [(0, 108, 62, 0), (1, 10, 20, 1), (4, 308, 212, 0)]
MODULE_CODE_372 = {0xFCC: ord("S"), 0xFCD: ord("W"), **{0xFCF + i: c for i, c in enumerate(b"IDE372")}}


def shading(image, at, bad):
    image[at] = 3
    for i in range(GRID):
        c, r = (i // 4) % COLUMNS, (i // 4) // COLUMNS
        image[at + 3 + i] = (0x40 + 3 * abs(c - COLUMNS // 2) + 3 * abs(r - ROWS // 2)) & 0xFF
    image[at + 663] = (-sum(image[at + 3:at + 3 + GRID]) + (1 if bad else 0)) & 0xFF


# The first block's offset and the last byte the blocks may reach (the
# defect counts follow).
BLOCKS_AT, BLOCKS_END = 128, BASE2 + 0xA85
# The lens's distortion record (the block layout's H4 DistCal, version 2):
# its distortion and optical centres apart.
DIST_CENTRE, DIST_OPTICAL, DIST_PIXEL = (-0.25, 0.125), (0.625, -0.375), 1.0


def containers(image, bad_lsc, chip):
    import block_nvm
    from types import SimpleNamespace
    a = SimpleNamespace(plant=3, camera_build=0x2A, lens=5, actuator=4)
    # The IMX372 reads a grid of revision 2 or later as 19 x 15.
    columns, rows = (19, 15) if chip == "IMX372" else (COLUMNS, ROWS)
    shade = bytearray(block_nvm.shading_block(2, columns, rows, 0))
    if bad_lsc:
        shade[1] ^= 1
    blocks = [("build", block_nvm.build_info_block("B", 1, 0x39, a)),
              ("colour", block_nvm.colour_af_block(2, block_nvm.DEFAULT_COLOUR, False)),
              ("shading", bytes(shade)), ("single", block_nvm.aps_block(2, 318, False)),
              ("common", block_nvm.aps_block(3, 319, False)),
              ("vaskel", block_nvm.vaskel_block(2, 222)),
              ("dist", block_nvm.dist_block(2, 293, DIST_CENTRE, DIST_PIXEL, None, DIST_OPTICAL))]
    at = BLOCKS_AT
    for kind, b in blocks:
        if at + len(b) > BLOCKS_END:
            raise ValueError(f"the {kind} block runs into the defect counts")
        slot = block_nvm.HEADER[4][1] if kind == "dist" else block_nvm.SLOT[kind]
        block_nvm.le16(image, slot, at)
        image[at:at + len(b)] = b
        at = (at + len(b) + 15) & ~15


def records(image, defects, cat, bits, type_low=False):
    q = Q.get(cat, 1)
    for _, c, r, t in (d for d in defects if d[0] == cat):
        if not (0 <= c < 8192 and 0 <= r < 4096 and 0 <= t < (1 << (q - 1))):
            raise ValueError(f"defect {cat},{c},{r},{t} does not fit its record")
        bits.put((c << 12 | r) << (q - 1) | t if type_low else c << 12 | r, 24 + q)


def build(defects, block, chip, bad_lsc):
    image = bytearray(IMAGE_BYTES)
    ident = bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0])
    if block:
        image[0:3] = bytes([0xFE, 0x00, 0x04])
        image[4:6], image[6] = (0x39).to_bytes(2, "little"), 32
        image[34], image[35], image[36] = 25, 14, 0x11
        image[37:39] = (0x2A81).to_bytes(2, "big")
        image[39:46] = ident[1:]
        image[46] = 0x10
        containers(image, bad_lsc, chip)
        if chip == "IMX372":
            for at, c in MODULE_CODE_372.items():
                image[at] = c
    else:
        image[0], image[1], image[2], image[3] = 0x43, 36, 3, 0x11
        image[4:6] = (0x2A01).to_bytes(2, "big")
        image[19:26] = ident[1:]
        shading(image, 96, bad_lsc)
    image[0x34] = 3 << 2 if chip == "IMX353" else 0
    bits = Bits(image, STREAM_AT)
    for cat in CATEGORIES:
        mine = [d for d in defects if d[0] == cat]
        set_count(image, COUNTS_AT + cat, cat, len(mine))
        if mine:
            bits.fresh_byte()
        records(image, defects, cat, bits, chip == "IMX372")
    for cat, at in EXTRA.items():
        if chip == "IMX372":
            break
        mine = [d for d in defects if d[0] == cat]
        image[at] = len(mine)
        extra = Bits(image, at + 1, end=EXTRA[12] if cat == 11 else None, past="the category's records run into the next")
        extra.bit += 2  # from bit 5
        records(image, defects, cat, extra)
    return image


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--block", action="store_true", help="the block layout (FE 00) in place of the flat one")
    p.add_argument("--chip", choices=["IMX353", "IMX356", "IMX372"], default="IMX356")
    p.add_argument("--defect", action="append", default=[], help="CAT,C,R")
    p.add_argument("--bad-lsc", action="store_true", help="the shading checksum off by one")
    a = p.parse_args(argv)
    kinds = CATEGORIES + list(EXTRA)
    defects = parse_defects(p, a.defect, kinds, fields=(3, 4))
    check_counts(p, defects, kinds, "category")
    if a.chip == "IMX372" and any(d[0] in EXTRA for d in defects):
        p.error("an IMX372's categories 11 and 12 are the container's")
    default = DEFAULT_DEFECTS_372 if a.chip == "IMX372" else DEFAULT_DEFECTS
    return write(p, a.out, lambda: build(defects or default, a.block, a.chip, a.bad_lsc))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
