#!/usr/bin/env python3
"""Where a link sensor's ramp ((x + y) & 0x3FF at ten bits, the frame's
number in the first pixel) lies at or below the black level the back end's
black-level stage takes off, the delivered picture must be black; where it
lies well above, it must not be. For the first picture the host model
dumped (DIR/frame-N-poolP.bin, luma first), the stage of the last
"engine: go" line before its dump in HOST_LOG gives the level (each
colour's input offset at 16 bits: all four must be alike). Prints the level
at ten bits and the luma found; exit 1 on a fault.

    ramp_black.py DIR WIDTH HEIGHT HOST_LOG"""
import glob
import os
import re
import sys

import numpy as np

OFFSETS = re.compile(r"; BLC on" + "".join(rf"{',' if k else ''} {n} gain \d+ shift \d+ offsets (-?\d+) -?\d+"
                                           r" clips -?\d+ \d+" for k, n in enumerate(("R", "B", "Gr", "Gb"))))
DUMP = re.compile(r"dump: (\S*frame-\d+-pool\d+\.bin)")
# The limited-range luma of black, and the margin of ramp codes kept from
# the level on both sides (the demosaic and the scaler reach two sites).
BLACK_LUMA, MARGIN = 16, 4


def level_of(log):
    """The black level (16 bits) of the stage before the first dumped picture, and its file."""
    level = None
    for line in open(log, errors="replace"):
        m = OFFSETS.search(line)
        if m:
            offsets = {-int(v) for v in m.groups()}
            level = offsets.pop() if len(offsets) == 1 else -1
        dump = DUMP.search(line)
        if dump:
            return level, os.path.basename(dump.group(1))
    return level, None


def main(d, w, h, log):
    level, name = level_of(log)
    if name is None or level is None:
        print("no dumped picture after a black-level stage in the log")
        return 1
    if level < 0 or level % 64:
        print(f"the colours' black levels differ or are not at ten bits ({level})")
        return 1
    black = level >> 6
    paths = glob.glob(os.path.join(d, name))
    if not paths:
        print(f"{name} is not in {d}")
        return 1
    luma = np.fromfile(paths[0], np.uint8)[:w * h].reshape(h, w).astype(int)
    y, x = np.mgrid[0:h, 0:w]
    ramp = x + y
    at_black = (ramp <= black - MARGIN) & (ramp > 0)
    above = (ramp >= black + MARGIN + 16) & (ramp < black + MARGIN + 64)
    dark = luma[at_black]
    print(f"ramp black: level {black} at ten bits; luma at or below it {dark.min() if dark.size else '-'}"
          f"..{dark.max() if dark.size else '-'}, above it from {luma[above].min()}")
    if black <= MARGIN:
        print("ramp black: no site lies below the level")
        return 1
    if dark.min() != BLACK_LUMA or dark.max() != BLACK_LUMA or luma[above].min() <= BLACK_LUMA:
        print("ramp black: WRONG")
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]))
