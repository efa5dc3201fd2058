#!/usr/bin/env python3
"""Corrected defect pixels in delivered pictures: each picture the host
model dumped (DIR/frame-N-poolP.bin, a 4:2:0 picture of WIDTH x HEIGHT
whose luma plane comes first) of a frame of the link sensors' ramp
((x + y) & 0x3FF, smooth away from its wrap) must show no trace of the
listed defect sites (COLUMN,ROW in the picture's pixels, at most 16 rows
or columns from the wrap's diagonals avoided by the caller). A corrected
site takes its colour's neighbours' mean, which on the ramp is the ramp
itself, so the luma around it lies on the plane numpy fits to the ring
around it; a site left stuck high (or corrected at the wrong place) lifts
its luma above that plane by several codes. Exit 1 when a site's luma is
off by more than TOLERANCE codes, or when no picture was checked.

    defect_picture_check.py DIR WIDTH HEIGHT COLUMN,ROW [COLUMN,ROW ...]"""
import glob
import re
import sys

import numpy as np

TOLERANCE = 1.5
# The box that a stuck pixel's demosaic and scaling reach, and the ring
# around it that the plane is fitted on.
INNER, OUTER = 4, 10


def residuals(y, sites):
    """The largest distance of each site's box from the plane of its ring
    (the boxes of every site left out of the ring)."""
    h, w = y.shape
    boxes = np.zeros_like(y, dtype=bool)
    for c, r in sites:
        boxes[max(r - INNER, 0):r + INNER + 1, max(c - INNER, 0):c + INNER + 1] = True
    out = []
    for c, r in sites:
        x0, x1, y0, y1 = max(c - OUTER, 0), min(c + OUTER + 1, w), max(r - OUTER, 0), min(r + OUTER + 1, h)
        yy, xx = np.mgrid[y0:y1, x0:x1]
        v = y[y0:y1, x0:x1]
        ring = ~boxes[y0:y1, x0:x1]
        box = (abs(xx - c) <= INNER) & (abs(yy - r) <= INNER)
        a = np.stack([np.ones(ring.sum()), xx[ring], yy[ring]], 1)
        k, *_ = np.linalg.lstsq(a, v[ring], rcond=None)
        plane = k[0] + k[1] * xx + k[2] * yy
        out.append(float(abs(v - plane)[box].max()))
    return out


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    folder, w, h = argv[1], int(argv[2]), int(argv[3])
    sites = [tuple(int(v) for v in s.split(",")) for s in argv[4:]]
    pictures = sorted(glob.glob(folder + "/frame-*-pool*.bin"), key=lambda p: int(re.search(r"frame-(\d+)", p)[1]))
    checked, wrong = 0, []
    for path in pictures:
        data = np.fromfile(path, np.uint8)
        if data.size < w * h * 3 // 2:
            print("%s: %d bytes, short of a %dx%d picture" % (path, data.size, w, h))
            return 1
        y = data[:w * h].reshape(h, w).astype(float)
        for (c, r), d in zip(sites, residuals(y, sites)):
            if d > TOLERANCE:
                wrong.append("%s (%d, %d) off by %.1f" % (path.rsplit("/", 1)[-1], c, r, d))
        checked += 1
    print("defect pictures: %d pictures, %d sites each, %d wrong%s" %
          (checked, len(sites), len(wrong), "".join("\n  " + x for x in wrong)))
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
