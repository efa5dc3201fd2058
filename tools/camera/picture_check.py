#!/usr/bin/env python3
"""Host-side oracle of the delivered pictures: for every picture the host
model dumped (DIR/frame-N-poolP.bin: the luma plane, then the interleaved
CbCr plane of a 4:2:0 picture) whose raw input it dumped too
(DIR/frame-N-raw.bin: packed 14-bit pixels, four in seven bytes, lines on
the file's stride), numpy's back end (back_end_model.py) is run on the raw
frame and every code compared: each within TOLERANCE. OpenCV checks the
oracle's bilinear demosaic on the same frame away from the edges
(COLOR_BayerGB2RGB) and reads the planes back (COLOR_YUV2RGB_NV12) as a
check of their layout. Exit 1 on a difference, or when no picture could be
checked.

    picture_check.py DIR [WIDTH HEIGHT]"""
import glob
import os
import re
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from back_end_model import demosaic, pedestal_free, picture, unpack  # noqa: E402

BITS, TOLERANCE = 14, 1


def check(path, raw_path, w, h):
    raw = open(raw_path, "rb").read()
    if len(raw) % h:
        return f"{raw_path}: {len(raw)} bytes are not {h} lines"
    codes = unpack(raw, w, h, BITS, len(raw) // h)
    ey, euv = picture(codes, BITS, w, h)
    mosaic = pedestal_free(codes, BITS)
    cv = cv2.cvtColor(mosaic.astype(np.uint16), cv2.COLOR_BayerGB2RGB).astype(np.int64)
    dd = int(np.abs(cv[2:-2, 2:-2] - demosaic(mosaic)[2:-2, 2:-2]).max())
    if dd > TOLERANCE:
        return f"{raw_path}: the oracle's demosaic is {dd} off OpenCV's"
    got = np.fromfile(path, np.uint8)
    if got.size != ey.size + euv.size:
        return f"{path}: {got.size} bytes, not a {w} x {h} 4:2:0 picture"
    gy, guv = got[:w * h].reshape(h, w).astype(int), got[w * h:].reshape(euv.shape).astype(int)
    dy, duv = int(np.abs(gy - ey).max()), int(np.abs(guv - euv).max())
    rgb = cv2.cvtColor(got.reshape(h * 3 // 2, w), cv2.COLOR_YUV2RGB_NV12)
    if rgb.shape != (h, w, 3):
        return f"{path}: OpenCV reads {rgb.shape}"
    if dy > TOLERANCE or duv > TOLERANCE:
        return f"{path}: luma within {dy}, chroma within {duv} of numpy's"
    return None


def main(d, w=640, h=480):
    checked, wrong = 0, 0
    for path in sorted(glob.glob(os.path.join(d, "frame-*-pool*.bin"))):
        frame, pool = re.search(r"frame-(\d+)-pool(\d+)", path).groups()
        raw_path = os.path.join(d, f"frame-{frame}-raw.bin")
        if not os.path.exists(raw_path):
            continue
        fault = check(path, raw_path, w, h)
        print(f"picture of frame {frame} (pool {pool}): {'WRONG: ' + fault if fault else 'as numpy'}")
        checked += 1
        wrong += fault is not None
    print(f"picture oracle: {checked} pictures checked, {wrong} wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], *(int(v) for v in sys.argv[2:])))
