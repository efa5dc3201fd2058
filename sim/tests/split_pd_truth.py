#!/usr/bin/python3
"""An outside reading of the SPD filter's image dumps: in DIR each pair
"CH<c>-<frame>-pos<p>-in.<W>x<H>-<S>.spd" and "...-out..." of a frame
(W samples a line, H line pairs, S bytes from line to line, RAW12).

- The input is the IMX503 model's split phase-detection scene
  (sim/devices/split_pd_scene.h), rebuilt here with numpy.
- The output is the input smoothed down each column, even and odd lines
  apart: away from the first 9 and last 9 line pairs every sample is the
  sum of the 17 samples of its column and line parity centred on it,
  divided by 8 (truncated) and saturated at 4095; OpenCV's unnormalised
  vertical box filter gives the sums. The rest is kept, padding included.
- The smoothing is real: the output's column noise is well below the
  input's.

Usage: split_pd_truth.py DIR"""
import glob
import os
import re
import sys

import cv2
import numpy as np

RADIUS = 8
BAR, DARK, BRIGHT, DISPARITY = 16, 180, 260, 3


def scene(width, pairs):
    x = np.arange(width, dtype=np.uint64)[None, :]
    p = np.arange(pairs, dtype=np.uint64)[:, None]
    planes = []
    for side in (0, 1):
        at = x + 2 * BAR - DISPARITY if side else x
        bar = np.where((at // BAR) & 1, BRIGHT, DARK).astype(np.int64)
        h = ((x * 73856093) & 0xFFFFFFFF) ^ ((p * 19349663) & 0xFFFFFFFF) ^ (((side + 1) * 83492791) & 0xFFFFFFFF)
        noise = ((h >> np.uint64(10)) % np.uint64(64)).astype(np.int64) - 32
        planes.append(bar + noise)
    return planes  # left (even lines), right (odd lines): pairs x width


def unpack(raw, width, pairs, stride):
    lines = raw[: 2 * pairs * stride].reshape(2 * pairs, stride).astype(np.int64)
    n = (width + 1) // 2
    b0, b1, b2 = lines[:, 0 : 3 * n : 3], lines[:, 1 : 3 * n : 3], lines[:, 2 : 3 * n : 3]
    s = np.empty((2 * pairs, 2 * n), dtype=np.int64)
    s[:, 0::2] = b0 * 16 + (b2 & 15)
    s[:, 1::2] = b1 * 16 + (b2 >> 4)
    return s[:, :width]


def smoothed(plane):
    sums = cv2.boxFilter(plane.astype(np.float64), -1, (1, 2 * RADIUS + 1), normalize=False,
                         borderType=cv2.BORDER_CONSTANT)
    out = plane.copy()
    lo, hi = RADIUS + 1, plane.shape[0] - RADIUS - 2
    if hi >= lo:
        out[lo : hi + 1] = np.minimum(sums[lo : hi + 1].astype(np.int64) >> 3, 4095)
    return out


def main():
    d = sys.argv[1]
    ins = sorted(glob.glob(os.path.join(d, "CH*-in.*.spd")))
    if not ins:
        sys.exit("no input dump in %s" % d)
    for path in ins:
        check(path)


def check(path):
    m = re.search(r"-in\.(\d+)x(\d+)-(\d+)\.spd$", path)
    width, pairs, stride = (int(v) for v in m.groups())
    out_path = path.replace("-in.", "-out.")
    raw_in = np.fromfile(path, dtype=np.uint8)
    raw_out = np.fromfile(out_path, dtype=np.uint8)
    if raw_in.size < 2 * pairs * stride or raw_out.size != raw_in.size:
        sys.exit("%s: %d and %d bytes for %d pairs of %d" % (path, raw_in.size, raw_out.size, pairs, stride))
    got_in, got_out = unpack(raw_in, width, pairs, stride), unpack(raw_out, width, pairs, stride)
    left, right = scene(width, pairs)
    for side, plane in ((0, left), (1, right)):
        if not np.array_equal(got_in[side::2], plane):
            bad = np.argwhere(got_in[side::2] != plane)[0]
            sys.exit("input %s line pair %d sample %d: %d, the scene has %d" % (
                "left" if side == 0 else "right", bad[0], bad[1], got_in[side::2][tuple(bad)], plane[tuple(bad)]))
        want = smoothed(got_in[side::2])
        if not np.array_equal(got_out[side::2], want):
            bad = np.argwhere(got_out[side::2] != want)[0]
            sys.exit("output pair %d sample %d: %d, OpenCV's sum gives %d" % (
                bad[0], bad[1], got_out[side::2][tuple(bad)], want[tuple(bad)]))
    # What lies past the lines' samples is left as it came.
    keep_in, keep_out = raw_in.copy(), raw_out.copy()
    lines = 2 * pairs * stride
    used = (width * 3 + 1) // 2
    mask = np.zeros(raw_in.size, dtype=bool)
    mask[:lines] = (np.arange(lines) % stride) < used
    if not np.array_equal(keep_in[~mask], keep_out[~mask]):
        sys.exit("bytes outside the samples changed")
    core = slice(RADIUS + 1, pairs - RADIUS - 1)
    noise_in = np.std(np.diff(got_in[0::2][core].astype(np.float64), axis=0))
    noise_out = np.std(np.diff(got_out[0::2][core].astype(np.float64), axis=0) / (17 / 8))
    if not noise_out < noise_in / 3:
        sys.exit("no smoothing: column noise %.2f in, %.2f out (scaled)" % (noise_in, noise_out))
    print("split-PD %s: %d x %d pairs, the scene in, OpenCV's column sums out; noise %.1f -> %.1f" % (
        os.path.basename(path), width, pairs, noise_in, noise_out))


if __name__ == "__main__":
    main()
