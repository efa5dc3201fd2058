#!/usr/bin/env python3
"""Where a picture of the link sensors' ramp ((x + y) & 0x3FF in the
sensor's pixels) shows the sensor: each picture the host model dumped
(DIR/frame-N-poolP.bin, 4:2:0 of WIDTH x HEIGHT, luma first) named
FRAME:X0:Y0:ZOOM must show the sensor window at (X0, Y0) scaled by ZOOM
across and down. The ramp's wraps (a run of falling neighbours of more
than 100 luma codes in all, taken at its centroid) are where x + y is a multiple of 1024: along each
sampled row the wrap columns numpy finds must lie where that window puts
them, within TOLERANCE sensor pixels (a picture of half the frame, or a
crop off by 2 across, moves them further); and the ramp must rise as
steeply across as down (the picture is not stretched). Exit 1 otherwise.

    zoom_ramp_check.py DIR WIDTH HEIGHT FRAME:X0:Y0:ZOOM [...]"""
import sys

import numpy as np

TOLERANCE = 1.5
FALL = 100
STEP = 4


def wraps(row):
    """Picture columns of the ramp's wraps along a row: each run of falling
    neighbours that falls by more than FALL in all, at its centroid (the
    demosaic and the scaler's taps spread a wrap over a few pixels)."""
    d = np.diff(row.astype(int))
    out, start = [], None
    for i in range(len(d) + 1):
        falling = i < len(d) and d[i] < -STEP
        if falling and start is None:
            start = i
        if not falling and start is not None:
            run = -d[start:i].astype(float)
            if run.sum() > FALL:
                out.append(float((np.arange(start, i) * run).sum() / run.sum()) + 0.5)
            start = None
    return out


def check(y, x0, y0, zoom):
    h, w = y.shape
    errors, found = [], 0
    for r in range(16, h - 16, max(h // 24, 1)):
        sy = y0 + (r + 0.5) / zoom
        for c in wraps(y[r]):
            sx = x0 + c / zoom
            off = (sx + sy) - 1024 * round((sx + sy) / 1024)
            errors.append(off)
            found += 1
    if found < 8:
        return None, found, 0.0
    dx = np.diff(y.astype(int), axis=1)
    dy = np.diff(y.astype(int), axis=0)
    gx = dx[(dx > -STEP) & (dx < 20)].mean()
    gy = dy[(dy > -STEP) & (dy < 20)].mean()
    return float(np.median(errors)), found, float(gx / gy) if gy else 0.0


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    folder, width, height = argv[1], int(argv[2]), int(argv[3])
    bad = 0
    for spec in argv[4:]:
        frame, x0, y0, zoom = spec.split(":")
        path = f"{folder}/frame-{frame}-pool35.bin"
        try:
            y = np.fromfile(path, np.uint8)[:width * height].reshape(height, width)
        except (OSError, ValueError):
            print(f"frame {frame}: no picture at {path}")
            bad += 1
            continue
        off, found, ratio = check(y, float(x0), float(y0), float(zoom))
        ok = off is not None and abs(off) <= TOLERANCE and abs(ratio - 1) < 0.1
        print(f"frame {frame}: window at {x0},{y0} x{zoom}: {found} wraps, off {off if off is None else round(off, 2)}"
              f" sensor pixels, slopes across/down {ratio:.3f}{'' if ok else ' WRONG'}")
        bad += not ok
    print(f"zoom ramp pictures: {len(argv) - 4} checked, {bad} wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
