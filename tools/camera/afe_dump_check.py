#!/usr/bin/env python3
"""Host-side oracle of the AF-processing block's phase data: for every
frame the host model dumped (DIR/frame-N-afe.bin) and named in its log
("afe: frame N, layout L, C positions a row, B bytes, disparity D"),
numpy reads the element stream on its own and measures the shift between
the left and right phase pixels of each tile of TILE_COLS x TILE_ROWS
positions: the column profiles of the tile's left and right pixel values
(summed over its rows), four-fold upsampled by linear interpolation, the
normalised cross-correlation over shifts -8..7 of the upsampled samples,
its maximum and the parabola's vertex through the maximum and its
neighbours. Layout 2 holds a left and a right element per position (16
bytes, the pixel value in the fourth word of each), layout 1 one element
per position, left and right alternating. Every tile of whole rows must
read the disparity the block wrote within 1/16 pixel (a position is 8
pixels wide). Exit 1 on a tile past that, or when no frame could be
checked.

    afe_dump_check.py DIR HOST_LOG"""
import os
import re
import sys

import numpy as np

TILE_COLS, TILE_ROWS, UP, SHIFTS, MARGIN = 32, 16, 4, 8, 10
PIXELS, TOLERANCE = 8, 1.0 / 16
LINE = re.compile(r"afe: frame (\d+), layout (\d+), (\d+) positions a row, (\d+) bytes, disparity ([-0-9.]+)")


def pixels(data, layout, cols):
    """The left and right pixel values, rows x positions (whole rows)."""
    words = np.frombuffer(data, dtype="<u2")
    per = 8 if layout == 2 else 4
    rows = words.size // (cols * per)
    e = words[:rows * cols * per].reshape(rows, cols, per).astype(np.float64)
    if layout == 2:
        return e[:, :, 3], e[:, :, 7]
    # Alternating elements: each pair of positions gives one left and one right.
    half = cols // 2
    return e[:, 0:2 * half:2, 3], e[:, 1:2 * half:2, 3]


def shift(left, right):
    """The right profile's displacement from the left one, in positions."""
    n = len(left)
    x = np.arange(n)
    xu = np.arange(0, n - 1 + 1e-9, 1.0 / UP)
    a, b = np.interp(xu, x, left), np.interp(xu, x, right)
    m = MARGIN * UP
    ref = a[m:len(a) - m]
    ncc = np.array([np.corrcoef(ref, b[m + s:len(b) - m + s])[0, 1] for s in range(-SHIFTS, SHIFTS)])
    i = int(np.argmax(ncc))
    v = float(i)
    if 0 < i < len(ncc) - 1:
        y0, y1, y2 = ncc[i - 1], ncc[i], ncc[i + 1]
        den = y0 - 2 * y1 + y2
        v = i + (0.5 * (y0 - y2) / den if den != 0 else 0.0)
    return -(v - SHIFTS) / UP


def check(path, layout, cols, disparity):
    with open(path, "rb") as f:
        left, right = pixels(f.read(), layout, cols)
    step = 2 if layout == 1 else 1  # alternating: a profile sample covers two positions
    worst, tiles = 0.0, 0
    for ty in range(left.shape[0] // TILE_ROWS):
        for tx in range(left.shape[1] // (TILE_COLS // step)):
            cs = slice(tx * TILE_COLS // step, (tx + 1) * TILE_COLS // step)
            rs = slice(ty * TILE_ROWS, (ty + 1) * TILE_ROWS)
            d = shift(left[rs, cs].sum(axis=0), right[rs, cs].sum(axis=0)) * PIXELS * step
            worst = max(worst, abs(d - disparity))
            tiles += 1
    return tiles, worst


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    directory, log = argv[1], argv[2]
    with open(log, errors="replace") as f:
        frames = {int(m.group(1)): (int(m.group(2)), int(m.group(3)), float(m.group(5)))
                  for m in LINE.finditer(f.read())}
    checked = failed = 0
    for frame, (layout, cols, disparity) in sorted(frames.items()):
        path = os.path.join(directory, "frame-%d-afe.bin" % frame)
        if not os.path.exists(path) or layout not in (1, 2) or cols < TILE_COLS:
            continue
        tiles, worst = check(path, layout, cols, disparity)
        if not tiles:
            continue
        checked += 1
        ok = worst <= TOLERANCE
        failed += not ok
        print("afe frame %d: %d tiles, disparity %.3f, worst tile off by %.4f px%s"
              % (frame, tiles, disparity, worst, "" if ok else ": WRONG"))
    print("afe dumps: %d frames checked, %d wrong" % (checked, failed))
    return 0 if checked and not failed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
