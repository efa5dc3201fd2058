#!/usr/bin/python3
"""Writes a block-registry module calibration image: the FE 00 header of
revision 1 to 4 with its block offsets, the module id and configuration
(revision 4), and extrinsic (ExtCal) and distortion (DistCal) blocks of
chosen classes, each with its CRC-8 (CRC-8/DVB-S2, by python3-crcmod)
over block byte 2 to its end in byte 1.

    block_nvm.py OUT [--revision R] [--module ID] [--config N] [--size N]
                     [--ext CLASS] [--ext-model M] [--ext-pair A|B:TX,TY,TZ,RX,RY,RZ]...
                     [--ext-temps DEFLDT,EFL,TEMP,REFTEMP] [--dist VERSION] [--dist-bytes N]
                     [--ext-at OFFSET] [--dist-at OFFSET] [--dist-centre X,Y] [--dist-optical X,Y]
                     [--dist-pixel UM]
                     [--dist-aps EFL,M,B,OFFSET,Z400,Z700,Z1000,Z2000]
                     [--fdr-entry SENSOR,PROJECT,CONFIG]...
                     [--family ID] [--blocks-at OFFSET] [--camera-build B] [--plant P]
                     [--lens L] [--actuator A] [--override R,R,R,R | --override-off]

With --family ID (0x31, 0x39, 0x3C, 0x49 or 0x4A) the image is that
module family's default one: a revision-4 header for the module and its
configuration and, from --blocks-at on, its build information (the H4
layout B, or 0x4A's short layout C, with byte 1 the CRC-8 of bytes 2 to
the end), colour/AF (ratios, AF limits and peaks, resonances, sag, and
0x49's own words), colour shading (the family's grid, four planes, CRC
over the grid and the family's tail), APS single and common blocks
(registers, resonance, end-stop DACs, delta coefficients, sensitivities,
sag) and the Vaskel block (registers, axes, gains, resonances, stop
readings) in their classes' layouts, and the OIS Z block of 0x31 and 0x4A (registers,
deltas, postures, coefficient sets, format 3's integers and tables).
--camera-build, --plant, --lens and --actuator set those build fields;
--override R,R,R,R adds an enabled override block (its colour words),
--override-off one that is switched off.

With --fdr-entry the image goes into a factory (FDR) block of version 1:
the module count, then ten entries' sensor ids (u16 at 2), projects (u16
at 22), configurations (u8 at 42) and data offsets (u16 at 52), every
entry's data the image after the 72-byte header. A system-configuration
block is the image itself (header revision 2 or 4).

Under a revision-1 header the ExtCal and DistCal offsets live in the dual
header, which the image then carries at 0x40 (the header's u16 at 26; its
ExtCal offset at 12, DistCal at 14); --dist 5 there writes the first
generation's chart block.

All fields little endian; float24 is a 24-bit float (sign, 7-bit exponent
biased 63, the upper 16 mantissa bits), float16 IEEE half precision."""
import argparse
import struct
import sys

import crcmod
import numpy

# Block offsets' places in each header revision (ExtCal, DistCal) and the
# header's length.
HEADER = {1: (None, None, 30), 2: (22, 26, 42), 3: (22, 26, 48), 4: (25, 31, 55)}
# ExtCal classes: version, pairs carried, DEFLdt / EFL / temp / refTemp
# offsets, block length.
EXT = {
    "H2V2": (2, "B", (51, 54, 58, 75), 77), "H2V3": (3, "AB", (51, 54, 58, 60), 62),
    "H2V4": (4, "A", (33, 36, 40, 48), 50), "H2V5": (5, "A", (33, 36, 40, 42), 72),
    "H2V6": (6, "A", (33, 36, 40, 42), 72), "H2V7": (7, "AB", (51, 54, 58, 60), 73),
    "H4_Y6xBase": (1, "AB", (51, 54, 58, 75), 77), "H4_M83Base": (1, "AB", (51, 54, 58, 60), 77),
    "MB_V1": (1, "AB", (51, 54, 58, 60), 77), "H4_Format1": (1, "AB", (51, 54, 58, 60), 62),
}
# CRC-8/DVB-S2: polynomial 0xD5, from 0, no reflection, no final XOR.
CRC8 = crcmod.mkCrcFun(0x1D5, initCrc=0, rev=False, xorOut=0)
PAIR_AT = {"A": 12, "B": 30}
DEFAULT_PAIRS = {"A": [1.5, -2.25, 0.125, 0.5, -0.75, 1.0], "B": [-10.0, 0.25, 3.5, -1.25, 0.0625, 2.0]}


def float24(value):
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    sign, exponent = bits >> 31, (bits >> 23) & 0xFF
    word = sign << 23
    if exponent > 190:
        word |= 0x7F << 16
    elif exponent > 64:
        word |= (exponent - 64) << 16 | (bits >> 7) & 0xFFFF
    return word.to_bytes(3, "little")


def float16(value):
    return numpy.array([value], dtype="<f2").tobytes()


def seal(block):
    block[1] = CRC8(bytes(block[2:]))
    return bytes(block)


def ext_block(kind, model, pairs, temps):
    version, carried, (defl, efl, temp, ref), length = EXT[kind]
    b = bytearray(length)
    b[0], b[11] = version, model
    for name in carried:
        at = PAIR_AT[name]
        for i, v in enumerate(pairs[name]):
            b[at + 3 * i:at + 3 * i + 3] = float24(v)
    b[defl:defl + 3] = float24(temps[0])
    b[efl:efl + 4] = struct.pack("<f", temps[1])
    b[temp:temp + 2] = float16(temps[2])
    b[ref:ref + 2] = float16(temps[3])
    return seal(b)


def dist_block(version, length, centre, pixel, aps, optical_centre=None):
    """The H4 layout of the Y6x modules: efl f32 at 11, radius f24 at 15,
    distortion centre f24 at 18 and 21, optical centre f24 at 24 and 27
    (the distortion centre's unless given),
    the chart z-estimates (400, 700, 1000, 2000 mm) as halves at 222-228,
    the APS model's slope and offset f32 at 238 and 242, the APS optical
    offset f32 at 246, pixel size half at 275 (when the block reaches it)."""
    b = bytearray(length)
    b[0] = version
    efl, m, offset_b, optical = aps[:4] if aps else (4.25, 0.0, 0.0, 0.0)
    b[11:15] = struct.pack("<f", efl)
    if aps and length >= 250:
        for i, z in enumerate(aps[4:]):
            b[222 + 2 * i:224 + 2 * i] = float16(z)
        b[238:250] = struct.pack("<fff", m, offset_b, optical)
    b[15:18] = float24(2.5)
    oc = optical_centre or centre
    for at, v in zip((18, 21, 24, 27), (centre[0], centre[1], oc[0], oc[1])):
        b[at:at + 3] = float24(v)
    if length >= 277:
        b[275:277] = float16(pixel)
    return seal(b)


def dist_v5_block(centre, aps, optical_centre=None):
    """The first generation's chart block (version 5, 442 bytes): efl f32
    at 6, radius f24 at 10, distortion centre f24 at 13 and 16, optical
    centre f24 at 19 and 22, chart i's focus1_pfl f32 at 209 + 20 i (i = 0
    to 3: the 400, 700, 1000 and 2000 mm charts), its focus3_sensor_temp
    half at 369 + 2 i, the APS model's slope and offset f32 at 393 and 397."""
    b = bytearray(442)
    b[0] = 5
    efl, m, offset_b = aps[:3] if aps else (4.25, 0.0, 0.0)
    b[6:10] = struct.pack("<f", efl)
    b[10:13] = float24(2.5)
    oc = optical_centre or centre
    for at, v in zip((13, 16, 19, 22), (centre[0], centre[1], oc[0], oc[1])):
        b[at:at + 3] = float24(v)
    for i in range(4):
        b[209 + 20 * i:213 + 20 * i] = struct.pack("<f", efl + 0.25 * i)
        b[369 + 2 * i:371 + 2 * i] = float16(30.0 + 5 * i)
    b[393:401] = struct.pack("<ff", m, offset_b)
    return b


DUAL_AT = 0x40
# The dual header's places of ExtCal and DistCal.
DUAL = (12, 14)

# Revision-4 header places of the family's kinds.
SLOT = {"build": 9, "colour": 11, "shading": 13, "vaskel": 17, "single": 27, "common": 29, "oisz": 37,
        "override": 39}
# Per family: configuration, build-information layout and revision,
# colour/AF revision, shading revision, grid and CRC tail (bytes the CRC
# covers past the grid), then (revision, length) of the APS single, APS
# common and Vaskel blocks and the OIS Z block (revision, length).
FAMILY = {
    0x39: dict(config=32, build=("B", 1), colour=2, shading=(2, 17, 13, 0), single=(2, 318), common=(3, 319),
               vaskel=(2, 222), oisz=None),
    0x3C: dict(config=0, build=("B", 1), colour=1, shading=(2, 17, 13, 0), single=(1, 315), common=(1, 315),
               vaskel=(1, 222), oisz=None),
    0x31: dict(config=0, build=("B", 20), colour=3, shading=(3, 19, 15, 2), single=(2, 315), common=(2, 315),
               vaskel=(1, 222), oisz=(3, 476)),
    0x49: dict(config=0, build=("B", 1), colour=1, shading=(3, 19, 15, 0), single=(2, 297), common=None,
               vaskel=(1, 168), oisz=None),
    0x4A: dict(config=0, build=("C", 1), colour=1, shading=(3, 19, 15, 0), single=(2, 315), common=None,
               vaskel=(1, 222), oisz=(1, 460)),
}
# Colour words (ratio / 8): low-CCT R/G, B/G, high-CCT R/G, B/G.
DEFAULT_COLOUR = (256, 192, 320, 160)


def le16(b, at, v):
    b[at:at + 2] = (int(v) & 0xFFFF).to_bytes(2, "little")


def build_info_block(layout, revision, project, a):
    """Layout B (65 bytes): project u16 at 2, version 4, plant code in
    bits 7..3 of 5, camera build 6, config number 7, serial 8-18 (big
    endian), CFA design 19 with the IR filter in the top nibble of 20, and
    the component words (top bits) from 21: substrate, sensor, actuator,
    lens, driver, Vaskel sensor, APS, flex, stiffener. Layout C (35
    bytes, module 0x4A): the same to 30, the lens in bits 15..13 of its
    word, flex at 31 and stiffener at 33 (bits 15..11)."""
    b = bytearray(65 if layout == "B" else 35)
    b[0] = revision
    le16(b, 2, project)
    b[4], b[5], b[6], b[7] = 0, a.plant << 3 & 0xF8, a.camera_build, 1
    b[8:19] = bytes.fromhex("123456789ABCDE0F1E2D3C")
    b[19], b[20] = 0x34, 0x12
    le16(b, 23, 0x3000)
    le16(b, 25, a.actuator << 12)
    le16(b, 27, a.lens << (13 if layout == "C" or project == 0x31 else 12))
    le16(b, 29, 0x5000)
    if layout == "B":
        for at, v in ((21, 0x2000), (31, 0x6000), (33, 0x7000), (35, 0x8000), (37, 0x9000)):
            le16(b, at, v)
    else:
        le16(b, 31, 0x8000)
        le16(b, 33, 0x9000)
    return seal(b)


def colour_af_block(revision, colour, pt):
    """Ratios / 8 at 2-9, AF limits 14 and 16, peaks 20-24, the APS
    resonances (float16) at 56-62, the VCM sag at 64, module 0x49's second
    limit and peak at 68 and 70."""
    b = bytearray(72)
    b[0] = revision
    for i, v in enumerate(colour):
        le16(b, 2 + 2 * i, v)
    for at, v in ((14, 100), (16, 400), (20, 150), (22, 350), (24, 0)):
        le16(b, at, v)
    for i, v in enumerate((95.0, 2.5, 105.0, 2.75, 1.5)):
        b[56 + 2 * i:58 + 2 * i] = float16(v)
    if pt:
        le16(b, 68, 420)
        le16(b, 70, 360)
    return bytes(b)


def shading_block(revision, w, h, tail):
    """Bits 6..2 of byte 0 the revision, bit 0 present; the grid's size at
    2 and 3; four planes of w x h gains rising from the centre; the CRC
    over the grid, the planes and `tail` more bytes."""
    n = w * h
    b = bytearray(4 + 4 * n + tail)
    b[0], b[2], b[3] = revision << 2 | 1, w, h
    for p in range(4):
        for y in range(h):
            for x in range(w):
                b[4 + p * n + y * w + x] = 96 + 4 * p + abs(2 * x - (w - 1)) + abs(2 * y - (h - 1))
    return seal(b)


def ois_z_block(revision, length):
    """The format-3 layout: bias, gain, offset (u16 at 2, 4, 6), twelve
    float24 deltas from 8, posture halves 44-50, set A (float24) at 76,
    set B at 89, the scaled-Z integers (s16) at 115 and 117 with the mode
    at 119, tables A and B (float24) at 123 and 141."""
    b = bytearray(length)
    b[0] = revision
    for at, v in ((2, 0x0123), (4, 0x0456), (6, 0x0789), (115, 100), (117, 102)):
        le16(b, at, v)
    for i in range(12):
        b[8 + 3 * i:11 + 3 * i] = float24(0.25 * (i + 1))
    for i, v in enumerate((1.0, 2.0, 1.0, 4.0)):
        b[44 + 2 * i:46 + 2 * i] = float16(v)
    for i, v in enumerate((10.0, 11.0, 12.0)):
        b[76 + 3 * i:79 + 3 * i] = float24(v)
    for i, v in enumerate((20.0, 21.0, 2.0, 23.0)):
        b[89 + 3 * i:92 + 3 * i] = float24(v)
    b[119] = 3
    for i in range(5):
        b[123 + 3 * i:126 + 3 * i] = float24(2.0 * i)
        b[141 + 3 * i:144 + 3 * i] = float24(4.0 * i)
    return bytes(b)


def aps_block(revision, length, f3):
    """The APS calibration in the Y6x layout (or 0x49's F3): the bias and
    AFE registers at 10-12, the resonance and its Q (halves), the end-stop
    and linear-range DACs, the four delta coefficients (float24), the
    sensitivities in mA/um and um/mA (float24) and the sag (half); F3 adds
    the single-module PFL (float32 at 18, the EFL). A 318-byte block (the
    QC single calibration) holds its sag at 316 too."""
    b = bytearray(length)
    b[0] = revision
    b[10:13] = bytes([0x12, 0x34, 0x56])
    res, dac, delta, ma_um, um_ma, sag = (58, 150, 70, 192, 207, 291) if f3 else (41, 133, 53, 217, 232, 313)
    if f3:
        b[18:22] = struct.pack("<f", 4.25)
    b[res:res + 2], b[res + 2:res + 4] = float16(100.0), float16(2.0)
    for i, v in enumerate((50, 120, 900, 1000)):
        le16(b, dac + 2 * i, v)
    for i in range(4):
        b[delta + 3 * i:delta + 3 * i + 3] = float24(8.0)
    b[ma_um:ma_um + 3], b[um_ma:um_ma + 3] = float24(0.5), float24(2.0)
    b[sag:sag + 2] = float16(1.25)
    if length == 318:
        b[316:318] = float16(1.25)
    return bytes(b)


def vaskel_block(revision, length):
    """The Vaskel calibration's short set (layout H4, or F2 in a 168-byte
    block): the OIS bias, Hall trim and Vaskel bias registers, fudge 1.0,
    2 B/um, drive and Hall axes at 0 and 90 degrees (aligned, ratios 1),
    100 Hall codes/um, the plant's Q and resonance, and the hard-stop and
    contact-stop readings (10000 and 8000 codes on each stop's channel)."""
    b = bytearray(length)
    b[0] = revision
    for at, v in ((2, 0x0111), (4, 0x0222), (6, 0x0333)):
        le16(b, at, v)
    for at, v in ((8, 1.0), (10, 2.0), (12, 2.0), (30, 100.0), (32, 100.0), (34, 5.0), (36, 6.0),
                  (50, 1.0), (52, 1.0), (54, 1.0), (56, 1.0), (58, 150.0), (60, 160.0)):
        b[at:at + 2] = float16(v)
    b[14:22] = struct.pack("<ff", 0.0, 90.0)
    b[38:46] = struct.pack("<ff", 0.0, 90.0)
    contact = 152 if length == 168 else 164
    for i, v in enumerate((1, 0, -1, 0, 0, 1, 0, -1)):
        le16(b, 62 + 2 * i, 10000 * v)
        le16(b, contact + 2 * i, 8000 * v)
    return bytes(b)


def override_block(colour, off):
    b = bytearray(10)
    b[0] = 1 << 2 | (1 if off else 0)
    for i, v in enumerate(colour):
        le16(b, 2 + 2 * i, v)
    return bytes(b)


def family_blocks(a):
    f = FAMILY[a.family]
    layout, revision = f["build"]
    blocks = [("build", build_info_block(layout, revision, a.family, a)),
              ("colour", colour_af_block(f["colour"], DEFAULT_COLOUR, a.family == 0x49)),
              ("shading", shading_block(*f["shading"]))]
    for kind in ("single", "common"):
        if f[kind]:
            rev, length = f[kind]
            blocks.append((kind, aps_block(rev, length, a.family == 0x49)))
    blocks.append(("vaskel", vaskel_block(*f["vaskel"])))
    if f["oisz"]:
        blocks.append(("oisz", ois_z_block(*f["oisz"])))
    if a.override or a.override_off:
        blocks.append(("override", override_block(a.override or DEFAULT_COLOUR, a.override_off)))
    return blocks


def place_family(image, a):
    at = a.blocks_at
    for kind, block in family_blocks(a):
        if at + len(block) > len(image) or at > 0xFFFF:
            raise ValueError(f"the {kind} block at {at:#x} does not fit the image")
        le16(image, SLOT[kind], at)
        image[at:at + len(block)] = block
        at = (at + len(block) + 15) & ~15


def build(a):
    if a.revision not in HEADER and not 5 <= a.revision <= 255:
        raise ValueError("the header revision is a byte")
    ext_slot, dist_slot, header = HEADER.get(a.revision, (None, None, 56))
    image = bytearray(a.size)
    image[0:3] = bytes([0xFE, 0x00, a.revision])
    if a.revision == 4:
        image[4:6] = a.module.to_bytes(2, "little")
        image[6] = a.config
    blocks = []
    if a.ext:
        blocks.append((ext_slot, a.ext_at, ext_block(a.ext, a.ext_model, a.pairs, a.temps)))
    if a.revision == 1 and (a.ext or a.dist is not None):
        le16(image, 26, DUAL_AT)
        image[DUAL_AT] = 1
        ext_slot, dist_slot = DUAL_AT + DUAL[0], DUAL_AT + DUAL[1]
    if a.dist == 5 and a.revision == 1:
        blocks.append((dist_slot, a.dist_at, dist_v5_block(a.centre, a.aps, a.optical)))
    elif a.dist is not None:
        blocks.append((dist_slot, a.dist_at, dist_block(a.dist, a.dist_bytes, a.centre, a.pixel, a.aps, a.optical)))
    for slot, at, block in blocks:
        if slot is None:
            raise ValueError(f"header revision {a.revision} has no place for the block")
        if at < header or at + len(block) > len(image) or at > 0xFFFF:
            raise ValueError(f"a block at {at:#x} does not fit the image")
        image[slot:slot + 2] = at.to_bytes(2, "little")
        image[at:at + len(block)] = block
    if a.family is not None:
        if a.blocks_at < header:
            raise ValueError("the family's blocks start after the header")
        place_family(image, a)
    return image


FDR_HEADER = 72


def fdr_block(image, entries):
    if not 1 <= len(entries) <= 10:
        raise ValueError("an FDR block holds 1 to 10 module entries")
    head = bytearray(FDR_HEADER)
    head[0], head[1] = 1, len(entries)
    for i, (sensor, project, config) in enumerate(entries):
        head[2 + 2 * i:4 + 2 * i] = int(sensor).to_bytes(2, "little")
        head[22 + 2 * i:24 + 2 * i] = int(project).to_bytes(2, "little")
        head[42 + i] = int(config)
        head[52 + 2 * i:54 + 2 * i] = FDR_HEADER.to_bytes(2, "little")
    return bytes(head) + bytes(image)


def numbers(p, text, n):
    try:
        v = [float(x) for x in text.split(",")]
    except ValueError:
        v = []
    if len(v) != n:
        p.error(f"{text!r}: {n} numbers")
    return v


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--revision", type=int, default=4)
    p.add_argument("--module", type=lambda s: int(s, 0), default=0x39)
    p.add_argument("--config", type=int, default=32, help="32 is W")
    p.add_argument("--size", type=int, default=8192)
    p.add_argument("--ext", choices=sorted(EXT))
    p.add_argument("--ext-model", type=int, default=3)
    p.add_argument("--ext-pair", action="append", default=[], help="A|B:TX,TY,TZ,RX,RY,RZ")
    p.add_argument("--ext-temps", default="0.0009,4.25,45.5,25.0", help="DEFLDT,EFL,TEMP,REFTEMP")
    p.add_argument("--ext-at", type=lambda s: int(s, 0), default=0x100)
    p.add_argument("--dist", type=int)
    p.add_argument("--dist-bytes", type=int, default=293)
    p.add_argument("--dist-centre", default="0.5,-0.25", help="X,Y")
    p.add_argument("--dist-optical", help="X,Y (the distortion centre's unless given)")
    p.add_argument("--dist-pixel", type=float, default=1.25)
    p.add_argument("--dist-at", type=lambda s: int(s, 0), default=0x200)
    p.add_argument("--dist-aps", help="EFL,M,B,OFFSET,Z400,Z700,Z1000,Z2000")
    p.add_argument("--fdr-entry", action="append", default=[], help="SENSOR,PROJECT,CONFIG (numbers in C notation)")
    p.add_argument("--family", type=lambda s: int(s, 0), metavar="ID")
    p.add_argument("--blocks-at", type=lambda s: int(s, 0), default=0x400)
    p.add_argument("--camera-build", type=lambda s: int(s, 0), default=0x30)
    p.add_argument("--plant", type=int, default=3)
    p.add_argument("--lens", type=int, default=5)
    p.add_argument("--actuator", type=int, default=4)
    p.add_argument("--override", help="R,R,R,R: the override's colour words")
    p.add_argument("--override-off", action="store_true")
    a = p.parse_args(argv)
    if a.family is not None and a.family not in FAMILY:
        p.error("--family is one of " + ", ".join(f"{f:#x}" for f in sorted(FAMILY)))
    if a.family is not None:
        a.revision, a.module, a.config = 4, a.family, FAMILY[a.family]["config"]
    if a.override:
        a.override = [int(x) for x in numbers(p, a.override, 4)]
    for name, top in (("plant", 31), ("lens", 7), ("actuator", 7), ("camera_build", 255)):
        if not 0 <= getattr(a, name) <= top:
            p.error(f"--{name.replace('_', '-')} is 0 to {top}")
    a.pairs = dict(DEFAULT_PAIRS)
    for text in a.ext_pair:
        name, _, values = text.partition(":")
        if name not in PAIR_AT:
            p.error(f"{text!r}: pair A or B")
        a.pairs[name] = numbers(p, values, 6)
    a.temps = numbers(p, a.ext_temps, 4)
    a.centre = numbers(p, a.dist_centre, 2)
    a.optical = numbers(p, a.dist_optical, 2) if a.dist_optical else None
    a.pixel = a.dist_pixel
    a.aps = numbers(p, a.dist_aps, 8) if a.dist_aps else None
    try:
        image = build(a)
        if a.fdr_entry:
            entries = []
            for text in a.fdr_entry:
                v = [int(x, 0) for x in text.split(",")]
                if len(v) != 3 or not (0 <= v[0] <= 0xFFFF and 0 <= v[1] <= 0xFFFF and 0 <= v[2] <= 0xFF):
                    raise ValueError(f"{text!r}: SENSOR,PROJECT,CONFIG")
                entries.append(v)
            image = fdr_block(image, entries)
    except ValueError as e:
        p.error(str(e))
    with open(a.out, "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
