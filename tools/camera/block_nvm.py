#!/usr/bin/python3
"""Writes a block-registry module calibration image: the FE 00 header of
revision 1 to 4 with its block offsets, the module id and configuration
(revision 4), and extrinsic (ExtCal) and distortion (DistCal) blocks of
chosen classes, each with its CRC-8 (CRC-8/DVB-S2, by python3-crcmod)
over block byte 2 to its end in byte 1.

    block_nvm.py OUT [--revision R] [--module ID] [--config N] [--size N]
                     [--ext CLASS] [--ext-model M] [--ext-pair A|B:TX,TY,TZ,RX,RY,RZ]...
                     [--ext-temps DEFLDT,EFL,TEMP,REFTEMP] [--dist VERSION] [--dist-bytes N]
                     [--ext-at OFFSET] [--dist-at OFFSET] [--dist-centre X,Y] [--dist-pixel UM]
                     [--dist-aps EFL,M,B,OFFSET,Z400,Z700,Z1000,Z2000]
                     [--fdr-entry SENSOR,PROJECT,CONFIG]...

With --fdr-entry the image goes into a factory (FDR) block of version 1:
the module count, then ten entries' sensor ids (u16 at 2), projects (u16
at 22), configurations (u8 at 42) and data offsets (u16 at 52), every
entry's data the image after the 72-byte header. A system-configuration
block is the image itself (header revision 2 or 4).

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


def dist_block(version, length, centre, pixel, aps):
    """The H4 layout of the Y6x modules: efl f32 at 11, radius f24 at 15,
    distortion centre f24 at 18 and 21, optical centre f24 at 24 and 27,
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
    for at, v in zip((18, 21, 24, 27), (centre[0], centre[1], centre[0], centre[1])):
        b[at:at + 3] = float24(v)
    if length >= 277:
        b[275:277] = float16(pixel)
    return seal(b)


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
    if a.dist is not None:
        blocks.append((dist_slot, a.dist_at, dist_block(a.dist, a.dist_bytes, a.centre, a.pixel, a.aps)))
    for slot, at, block in blocks:
        if slot is None:
            raise ValueError(f"header revision {a.revision} has no place for the block")
        if at < header or at + len(block) > len(image) or at > 0xFFFF:
            raise ValueError(f"a block at {at:#x} does not fit the image")
        image[slot:slot + 2] = at.to_bytes(2, "little")
        image[at:at + len(block)] = block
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
    p.add_argument("--dist-pixel", type=float, default=1.25)
    p.add_argument("--dist-at", type=lambda s: int(s, 0), default=0x200)
    p.add_argument("--dist-aps", help="EFL,M,B,OFFSET,Z400,Z700,Z1000,Z2000")
    p.add_argument("--fdr-entry", action="append", default=[], help="SENSOR,PROJECT,CONFIG (numbers in C notation)")
    a = p.parse_args(argv)
    a.pairs = dict(DEFAULT_PAIRS)
    for text in a.ext_pair:
        name, _, values = text.partition(":")
        if name not in PAIR_AT:
            p.error(f"{text!r}: pair A or B")
        a.pairs[name] = numbers(p, values, 6)
    a.temps = numbers(p, a.ext_temps, 4)
    a.centre = numbers(p, a.dist_centre, 2)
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
