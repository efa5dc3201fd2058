#!/usr/bin/env python3
"""Host-side oracle of the registration's shift: OpenCV's phase correlation
of each pair of consecutive raw frames the host model dumped
(DIR/frame-N-raw.bin, packed 14-bit pixels of a WIDTH x HEIGHT GRBG
frame of a grey scene) gives the scene's move between them in raw pixels; the firmware's
last transform (the nine numbers TRANSFORM, previous places onto current
ones, in units of SCALE raw pixels) must move the frame's four corners
and its centre by the same within TOL raw pixels.
Every pair must agree with the others within 0.1 px (the scene moves
steadily). Exit 1 on a difference, or with fewer than two frames.

    registration_check.py DIR WIDTH HEIGHT SCALE TOL H0 H1 ... H8"""
import glob
import os
import re
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from back_end_model import unpack  # noqa: E402

RAW_BITS = 14


def luma(path, w, h):
    raw = open(path, "rb").read()
    # The texture is grey (every site of a block one code): the mosaic is
    # the scene itself.
    return unpack(raw, w, h, RAW_BITS, len(raw) // h).astype(np.float32)


def main(d, w, h, scale, tol, t):
    frames = {}
    for path in glob.glob(os.path.join(d, "frame-*-raw.bin")):
        frames[int(re.search(r"frame-(\d+)-raw", path).group(1))] = path
    shifts = []
    window = None
    for n in sorted(frames):
        if n - 1 not in frames:
            continue
        a, b = luma(frames[n - 1], w, h), luma(frames[n], w, h)
        if window is None:
            window = cv2.createHanningWindow(a.shape[::-1], cv2.CV_32F)
        (dx, dy), _ = cv2.phaseCorrelate(a, b, window)
        shifts.append((dx, dy))
    if not shifts:
        print("registration: no consecutive frames dumped: WRONG")
        return 1
    s = np.array(shifts)
    mean = s.mean(axis=0)
    if np.abs(s - mean).max() > 0.1:
        print(f"registration: the pairs' shifts disagree: {s.tolist()}: WRONG")
        return 1
    # Where the firmware's transform takes the frame's corners and centre.
    H = np.array(t, np.float64).reshape(3, 3)
    pts = np.array([[0, 0], [w, 0], [0, h], [w, h], [w / 2, h / 2]], np.float64) / scale
    q = (H @ np.column_stack([pts, np.ones(len(pts))]).T).T
    moves = (q[:, :2] / q[:, 2:] - pts) * scale
    err = float(np.abs(moves - mean).max())
    fw = moves[-1]
    verdict = "" if err <= tol else ": WRONG"
    print(f"registration: {len(shifts)} pairs, OpenCV's shift {mean[0]:.3f}, {mean[1]:.3f}, "
          f"the firmware's {fw[0]:.3f}, {fw[1]:.3f} raw pixels at the centre, "
          f"within {err:.3f} at the corners and centre (at most {tol}){verdict}")
    return 0 if not verdict else 1


if __name__ == "__main__":
    a = sys.argv[1:]
    sys.exit(main(a[0], int(a[1]), int(a[2]), float(a[3]), float(a[4]), [float(v) for v in a[5:14]]))
