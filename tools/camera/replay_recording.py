#!/usr/bin/python3
"""Writes a raw replay's recording: OUT.meta, a host metadata record of
format 0x0100 (capture, exposure and black-level sections; the frame's
width, height and line length in the capture section) and OUT.raw, one
16-bit little-endian frame of a ramp, WIDTH x HEIGHT.

usage: replay_recording.py OUT WIDTH HEIGHT
"""
import struct
import sys

import numpy as np

SECTIONS = {0: 780, 2: 5328, 7: 396}  # the record's sections and their sizes
HEADER = 276  # format, chip, time code, frame, count, 64 offsets


def metadata(width, height):
    offsets = [0] * 64
    end = HEADER
    for n, size in SECTIONS.items():
        offsets[n] = end
        end += size
    rec = bytearray(end)
    struct.pack_into('<H', rec, 0, 0x0100)
    struct.pack_into('<I', rec, 16, 64)
    struct.pack_into('<64I', rec, 20, *offsets)
    capture = offsets[0]
    struct.pack_into('<HH', rec, capture + 24, width, height)
    struct.pack_into('<H', rec, capture + 94, width * 2)
    rec[capture + 45] = 10  # raw bits
    return bytes(rec)


def frame(width, height):
    y, x = np.mgrid[0:height, 0:width]
    return ((x * 13 + y * 7) & 0x3FF).astype('<u2').tobytes()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(out + '.meta', 'wb') as f:
        f.write(metadata(width, height))
    with open(out + '.raw', 'wb') as f:
        f.write(frame(width, height))


if __name__ == '__main__':
    main()
