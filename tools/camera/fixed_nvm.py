#!/usr/bin/env python3
"""Fixed-layout module NVM images, versions 1 to 7.

A header of u16 section offsets, the build information, the colour and AF
section (colour values, AF limits and sag), the stabiliser section, the
APS section (its focus sensitivities), the focus-pixel gain and crosstalk
maps and a dual header with its re-calibration section, each with the
revision byte the chosen version reads. Written from the layout's tables;
the stabiliser fields are given by offset.

  fixed_nvm.py --version 7 --project 25 --project-version 17 -o image.bin
  fixed_nvm.py --seed ... -o seed    (the container fuzz target's framing)
"""
import argparse
import struct
import sys

HEADER_BYTES = 30
BUILD_AT, COLOR_AT, VASKEL_AT, RECAL_AT, APS_AT = 0x40, 0x60, 0x100, 0x200, 0x240
GAIN_MAP_AT, XTALK_MAP_AT = 0x3A0, 0x3C0
FIXED_DUAL_AT, MOVED_DUAL_AT, RECAL_V2_AT = 0x3F0, 0x380, 0x450
IMAGE_BYTES = 0x500
# A distortion section (dual header offset 14) goes after the rest, its
# largest form 442 bytes.
DIST_AT, DIST_BYTES = 0x500, 442

# Revision bytes each version's own sections carry.
BUILD_REV = {1: 1, 2: 2, 3: 2, 4: 2, 5: 2, 6: 2, 7: 2}
COLOR_REV = {1: 1, 2: 2, 3: 2, 4: 3, 5: 3, 6: 3, 7: 6}
VASKEL_REV = {1: 1, 2: 3, 3: 3, 4: 4, 5: 4, 6: 4, 7: 7}
# Dual header: revision and whether it lies where header offset 26 says.
DUAL = {1: (1, False), 2: (2, False), 3: (2, False), 4: (2, False), 5: (2, False), 6: (3, True), 7: (4, True)}
RECAL_REV = {1: 0x00, 2: 0x20, 3: 0x30, 4: 0x40, 5: 0x40, 6: 0x40, 7: 0x40}
APS_REV = {1: 1, 2: 3, 3: 5, 4: 6, 5: 6, 6: 7, 7: 17}
# Colour words (R/G low, B/G low, R/G high, B/G high at 2, 4, 6, 8), the AF
# limits at 10 and 12 and, from version 4, the sag (half float at 60).
COLOR_WORDS, AF_LIMITS, SAG_UM = (0x100, 0x120, 0x0F0, 0x130), (100, 400), 1.5
# The later APS forms' two sensitivity words (float24 at 280 and 295).
APS_SENSITIVITY = (0.5, 2.0)

FORMATS = {"h": "<e", "f": "<f", "s": "<h", "b": "<B"}


def float24(value):
    """Sign, 7-bit exponent biased by 63 and a 16-bit mantissa."""
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    sign, exponent = bits >> 31, (bits >> 23) & 0xFF
    word = sign << 23
    if exponent > 190:
        word |= 0x7F << 16
    elif exponent > 64:
        word |= (exponent - 64) << 16 | (bits >> 7) & 0xFFFF
    return word.to_bytes(3, "little")


def put(image, at, fmt, value):
    data = struct.pack(FORMATS[fmt], value)
    image[at:at + len(data)] = data


def default_vaskel():
    """A stabiliser section whose scales and angles are all finite."""
    fields = {6: ("h", 1.0), 8: ("h", 2.0), 10: ("h", 1.0), 24: ("h", 0.25), 26: ("h", 0.5),
              28: ("h", 0.5), 30: ("h", 0.5), 48: ("h", 0.5), 50: ("h", 0.25), 52: ("h", 0.5),
              54: ("h", 0.25), 56: ("h", 100.0), 58: ("h", 120.0), 36: ("f", 180.0)}
    for i, reading in enumerate((-1000, 1000, 1000, -1000, 800, -800, -800, 800)):
        fields[60 + 2 * i] = ("s", reading)
    return fields


def image(version, project, project_version=0, build=ord("C"), plant=0, actuator=1, vaskel=None,
          recal_flags=0, size=IMAGE_BYTES, dist_rev=None, pix_size_um=1.25):
    """The image bytes; `vaskel` maps section offsets to (format, value).
    With `dist_rev` a distortion section of that revision with its pixel
    size (float16 at 440) follows."""
    if not 1 <= version <= 7:
        raise ValueError("version 1 to 7")
    if dist_rev is not None:
        size = max(size, DIST_AT + DIST_BYTES)
    img = bytearray(size)
    img[0], img[1], img[2] = 0xFE, 0, 0x43
    dual_rev, moved = DUAL[version]
    dual_at = MOVED_DUAL_AT if moved else FIXED_DUAL_AT
    for at, offset in ((6, BUILD_AT), (8, COLOR_AT), (18, GAIN_MAP_AT), (20, XTALK_MAP_AT), (22, VASKEL_AT),
                       (24, APS_AT), (26, dual_at)):
        put(img, at, "b", offset & 0xFF)
        put(img, at + 1, "b", offset >> 8)
    img[BUILD_AT] = BUILD_REV[version]
    img[BUILD_AT + 2], img[BUILD_AT + 3] = project, project_version
    img[BUILD_AT + 4], img[BUILD_AT + 5] = plant << 3, build
    img[BUILD_AT + 21] = actuator << 5
    img[BUILD_AT + 6], img[BUILD_AT + 18], img[BUILD_AT + 22], img[BUILD_AT + 23] = 3, 2, 1 << 5, 0x17
    img[COLOR_AT] = COLOR_REV[version]
    for i, word in enumerate(COLOR_WORDS + AF_LIMITS):
        put(img, COLOR_AT + 2 + 2 * i, "s", word)
    put(img, COLOR_AT + 60, "h", SAG_UM)
    img[APS_AT] = APS_REV[version]
    img[APS_AT + 280:APS_AT + 283] = float24(APS_SENSITIVITY[0])
    img[APS_AT + 295:APS_AT + 298] = float24(APS_SENSITIVITY[1])
    img[GAIN_MAP_AT], img[XTALK_MAP_AT] = 0x47, 0x58
    img[VASKEL_AT] = VASKEL_REV[version]
    for offset, (fmt, value) in (vaskel if vaskel is not None else default_vaskel()).items():
        if offset == 0:
            img[VASKEL_AT] = value  # a revision byte of the caller's (bit 7: extended block)
        else:
            put(img, VASKEL_AT + offset, fmt, value)
    img[dual_at] = dual_rev
    # Version 1 finds the re-calibration at the dual header's 6, version 2
    # at a fixed place, the later at the dual header's 10.
    recal_at = RECAL_V2_AT if version == 2 else RECAL_AT
    if version != 2:
        put(img, dual_at + (6 if version == 1 else 10), "s", RECAL_AT)
    img[recal_at] = RECAL_REV[version] | recal_flags
    if dist_rev is not None:
        put(img, dual_at + 14, "s", DIST_AT)
        img[DIST_AT] = dist_rev
        put(img, DIST_AT + 440, "h", pix_size_um)
    return bytes(img)


def seed(img):
    """The container fuzz target's framing: no host blocks, the image."""
    return bytes([0]) + struct.pack("<H", len(img)) + img


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--version", type=int, default=7)
    ap.add_argument("--project", type=int, default=25)
    ap.add_argument("--project-version", type=int, default=0)
    ap.add_argument("--build", type=lambda s: ord(s) if len(s) == 1 else int(s, 0), default=ord("C"))
    ap.add_argument("--plant", type=int, default=0)
    ap.add_argument("--actuator", type=int, default=1)
    ap.add_argument("--vaskel-rev", type=lambda s: int(s, 0), help="the stabiliser section's revision byte")
    ap.add_argument("--recal-flags", type=lambda s: int(s, 0), default=0,
                    help="the re-calibration's flags (bit 1 neutral, bit 2 fudge factor)")
    ap.add_argument("--dist-rev", type=int, help="add a distortion section of this revision")
    ap.add_argument("--seed", action="store_true", help="frame the image as a fuzz seed")
    ap.add_argument("-o", "--output", required=True)
    a = ap.parse_args(argv)
    fields = default_vaskel()
    if a.vaskel_rev is not None:
        fields[0] = ("b", a.vaskel_rev)
    img = image(a.version, a.project, a.project_version, a.build, a.plant, a.actuator, fields, a.recal_flags,
                dist_rev=a.dist_rev)
    with open(a.output, "wb") as out:
        out.write(seed(img) if a.seed else img)
    return 0


if __name__ == "__main__":
    sys.exit(main())
