#!/usr/bin/python3
"""Writes a raw replay's recording: OUT.meta, a host metadata record of
format 0x0100 (capture, exposure and black-level sections; the frame's
width, height and line length in the capture section, 8000 us at gain
0x180 in the exposure section) and OUT.raw, one
16-bit little-endian frame of a ramp, WIDTH x HEIGHT. With --raw14 the
frame is the ramp on the 14-bit bus, packed as the sensor interfaces
write RAW14: four pixels in seven bytes (their high eight bits, then the
group's low six bits each, the first pixel lowest). With --split the
frame is read out in two halves, as the forced split records it: OUT.raw
holds the first readout's HEIGHT / 2 lines and OUT_SIFR.raw the second's,
a ramp of its own (reversed across the line) so the halves cannot pass for
each other.

With --bracket the exposure records the frame as the first of a bracket,
at index 2 (its bracketing bytes 1, 2, 1, 0).

usage: replay_recording.py OUT WIDTH HEIGHT [--raw14] [--split] [--bracket]
"""
import struct
import sys

import numpy as np

SECTIONS = {0: 780, 2: 5328, 7: 396}  # the record's sections and their sizes
HEADER = 276  # format, chip, time code, frame, count, 64 offsets
EXPOSURE_US, ANALOG_GAIN = 8000, 0x180


def metadata(width, height, line, bracket=False):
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
    struct.pack_into('<H', rec, capture + 94, line)
    rec[capture + 45] = 10  # raw bits
    # The recorded exposure: 8000 us at analogue gain 1.5, digital 1.0.
    struct.pack_into('<IHH', rec, offsets[2], EXPOSURE_US, ANALOG_GAIN, 0x100)
    if bracket:
        rec[offsets[2] + 12:offsets[2] + 16] = bytes([1, 2, 1, 0])
    return bytes(rec)


def ramp(width, height):
    y, x = np.mgrid[0:height, 0:width]
    return (x * 13 + y * 7) & 0x3FF


def pack16(v):
    return v.astype('<u2').tobytes()


def pack14(v):
    height, width = v.shape
    v = (v << 4).astype(np.uint32).reshape(height, width // 4, 4)
    high = (v >> 6).astype(np.uint8)
    low = v & 0x3F
    lows = low[..., 0] | low[..., 1] << 6 | low[..., 2] << 12 | low[..., 3] << 18
    tail = np.stack([lows & 0xFF, lows >> 8 & 0xFF, lows >> 16 & 0xFF], axis=-1).astype(np.uint8)
    return np.concatenate([high, tail], axis=-1).reshape(height, width // 4 * 7).tobytes()


def main():
    flags = sys.argv[4:]
    raw14, split, bracket = '--raw14' in flags, '--split' in flags, '--bracket' in flags
    if len(sys.argv) < 4 or len(flags) != raw14 + split + bracket:
        sys.exit(__doc__)
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if raw14 and width % 4:
        sys.exit('--raw14 takes a width of whole groups of four pixels')
    line = width // 4 * 7 if raw14 else width * 2
    pack = pack14 if raw14 else pack16
    with open(out + '.meta', 'wb') as f:
        f.write(metadata(width, height, line, bracket))
    if split:
        with open(out + '.raw', 'wb') as f:
            f.write(pack(ramp(width, height // 2)))
        with open(out + '_SIFR.raw', 'wb') as f:
            f.write(pack(ramp(width, height // 2)[:, ::-1]))
        return
    with open(out + '.raw', 'wb') as f:
        f.write(pack(ramp(width, height)))


if __name__ == '__main__':
    main()
