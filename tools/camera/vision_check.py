#!/usr/bin/env python3
"""Host-side oracle of the delivered vision pictures: for every picture the
host model dumped (DIR/frame-N-poolP.bin, 16-bit samples on STRIDE-byte
rows) whose raw input it dumped too (DIR/frame-N-raw.bin: packed 14-bit
pixels), numpy reduces the GRBG frame by whole ratios to the resizer's
source (each source pixel the mean of its block's sites weighted 4, 8, 4:
the filter's default luma weights) and OpenCV's INTER_AREA resize takes
the source onto the picture's size; every code must agree within one code
of the sensor's (10-bit) depth at the picture's 14 bits. The source is the
frame halved on both axes, as the filter's plan gives for a 640 x 480 crop
onto 200 x 100 (J = K = 1 and the vertical give-back). Exit 1 on a
difference, or when no picture could be checked.

    vision_check.py DIR POOL [WIDTH HEIGHT STRIDE]"""
import glob
import os
import re
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from back_end_model import unpack  # noqa: E402

RAW_W, RAW_H, RAW_BITS, SENSOR_BITS, OUT_BITS = 640, 480, 14, 10, 14
LUMA = (4, 8, 4)  # R, G, B


def source(codes, sw, sh):
    h, w = codes.shape
    rx, ry = w // sw, h // sh
    r, g, b = LUMA
    yy, xx = np.mgrid[0:h, 0:w]
    weight = np.where((yy & 1) == 0, np.where((xx & 1) == 0, g / 2, r), np.where((xx & 1) == 0, b, g / 2))
    num = (codes * weight).reshape(sh, ry, sw, rx).sum(axis=(1, 3))
    return num / weight.reshape(sh, ry, sw, rx).sum(axis=(1, 3))


def check(path, raw_path, w, h, stride):
    raw = open(raw_path, "rb").read()
    codes = unpack(raw, RAW_W, RAW_H, RAW_BITS, len(raw) // RAW_H).astype(np.float64) / 2 ** (RAW_BITS - SENSOR_BITS)
    src = source(codes, RAW_W // 2, RAW_H // 2)
    want = cv2.resize(src.astype(np.float32), (w, h), interpolation=cv2.INTER_AREA).astype(np.float64)
    want = np.floor(want * 2 ** (OUT_BITS - SENSOR_BITS) + 0.5).astype(np.int64)
    data = np.fromfile(path, np.uint8)
    if data.size < stride * h:
        return f"{path}: {data.size} bytes, not {h} rows of {stride}", None
    got = data[:stride * h].reshape(h, stride)[:, :2 * w].copy().view("<u2").astype(np.int64)
    d = int(np.abs(got - want).max())
    if d > 2 ** (OUT_BITS - SENSOR_BITS):
        return f"{path}: within {d} codes of OpenCV's", None
    return None, d


def main(d, pool, w=200, h=100, stride=448):
    checked, worst = 0, 0
    for path in sorted(glob.glob(os.path.join(d, f"frame-*-pool{pool}.bin"))):
        n = re.search(r"frame-(\d+)-pool", path).group(1)
        raw_path = os.path.join(d, f"frame-{n}-raw.bin")
        if not os.path.exists(raw_path):
            continue
        fault, diff = check(path, raw_path, w, h, stride)
        if fault:
            print(f"vision picture: {fault}: WRONG")
            return 1
        checked += 1
        worst = max(worst, diff)
    print(f"vision pictures: {checked} checked against OpenCV's INTER_AREA, within {worst} codes"
          + ("" if checked else ": WRONG"))
    return 0 if checked else 1


if __name__ == "__main__":
    a = sys.argv[1:]
    sys.exit(main(a[0], a[1], *(int(v) for v in a[2:5])))
