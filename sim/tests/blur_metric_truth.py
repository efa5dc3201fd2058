#!/usr/bin/python3
"""An outside reading of the blur metric's debug dumps: for every context
file ("CH<c>-<frame>-pos<p>.ctx") in DIR, the pyramid levels dumped with it
("...pyr") are checked against OpenCV's area downscale of the level above
(within one code), and the tile metrics the context's output block holds
are computed again with numpy from the dumped level the analysis used:
two Haar lifting levels per tile, the edge maps with their soft noise
threshold, the sharpness of each level and the edge-type blur rule. Every
metric must agree within 1e-3 relative (not-a-number with not-a-number).
A frame whose lens position differs from the frame before it carries the
lens-update flag, and not every frame does.

Usage: blur_metric_truth.py DIR [MIN_CONTEXTS]"""
import glob
import math
import os
import re
import struct
import sys

import cv2
import numpy as np

CONTEXT_BYTES = 591796
GEOMETRY, LEVEL_RECORD, LEVEL_USED, DESCRIPTORS, OUTPUT = 0xA0, 1472, 0x11E0, 0x1208, 0x124C
LENS, LENS_UPDATE = 0x14, 0x16


def field(ctx, fmt, at):
    return struct.unpack_from("<" + fmt, ctx, at)[0]


def wrap(a):
    return a.astype(np.int64).astype(np.int16)


def lift(img):
    """One Haar lifting level of a 16-bit image: the bands a, h, v, d."""
    even, odd = img[:, 0::2].astype(np.int32), img[:, 1::2].astype(np.int32)
    hi = wrap(odd - even).astype(np.int32)
    lo = wrap(even + (hi >> 1)).astype(np.int32)
    hi = hi >> 1
    top, bottom = lo[0::2, :], lo[1::2, :]
    h = wrap(bottom - top).astype(np.int32)
    a = wrap(2 * top + h)
    vt, vb = hi[0::2, :], hi[1::2, :]
    dd = wrap(vb - vt).astype(np.int32)
    v = wrap(vt + (dd >> 1))
    d = wrap(dd >> 1)
    return a, wrap(h), v, d


def mean(x):
    n = x.size
    if n == 0:
        return 0
    s = int(x.astype(np.int64).sum())
    return int(s / n)  # toward zero


def edges(h, v, d):
    sq = h.astype(np.int64) ** 2 + v.astype(np.int64) ** 2 + d.astype(np.int64) ** 2
    e = wrap(np.floor(np.sqrt(sq.astype(np.float64))))
    dm = mean(d)
    mad = mean(wrap(np.abs(d.astype(np.int32) - dm)))
    sigma = (5 * mad) >> 2
    thr = mean(e) + (sigma >> 1)
    return np.where(e > thr, e.astype(np.int32) - thr, 0).astype(np.int16)


def positive_mean(x):
    p = x[x > 0]
    if p.size == 0:
        return float("nan")
    return float(np.float32(np.float32(int(p.astype(np.int64).sum())) * np.float32(0.0625)) / np.float32(p.size))


def tile_scores(tile, threshold):
    a1, h1, v1, d1 = lift(tile.astype(np.int16) * 16)
    e1 = edges(h1, v1, d1)
    hh, ww = e1.shape[0] // 2, e1.shape[1] // 2
    pooled = e1[: 2 * hh, : 2 * ww].reshape(hh, 2, ww, 2).max(axis=(1, 3))
    a2, h2, v2, d2 = lift(a1)
    e2 = edges(h2, v2, d2)
    f, c, t = pooled.astype(np.int32) >> 4, e2.astype(np.int32) >> 4, int(threshold)
    edge = np.maximum(f, c) > t
    n_edge = int(edge.sum())
    n_da = int((edge & (f > c)).sum())
    n_rg = int((edge & (c > f)).sum())
    n_brg = int((edge & (c > f) & (f < t)).sum())
    conf = n_da / n_edge if n_edge else 0.0
    extent = n_brg / n_rg if n_rg else 1.0
    return [positive_mean(pooled), positive_mean(e2), conf, extent]


def agree(want, got):
    if math.isnan(want) or math.isnan(got):
        return math.isnan(want) and math.isnan(got)
    return abs(want - got) <= 1e-3 * max(abs(want), 1e-6) + 1e-6


def main():
    folder = sys.argv[1]
    least = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    contexts = sorted(glob.glob(os.path.join(folder, "CH*-*-pos*.ctx")))
    checked = tiles = 0
    lens = {}
    for path in contexts:
        m = re.match(r"CH(\d+)-(\d+)-pos(\d+)\.ctx$", os.path.basename(path))
        ctx = open(path, "rb").read()
        if len(ctx) != CONTEXT_BYTES:
            print(f"{path}: {len(ctx)} bytes, not {CONTEXT_BYTES}")
            return 1
        lens[int(m.group(2))] = (field(ctx, "H", LENS), field(ctx, "H", LENS_UPDATE))
        levels = []
        for k in range(3):
            w, h, size, stride = struct.unpack_from("<4I", ctx, DESCRIPTORS + 20 * k + 4)
            names = glob.glob(os.path.join(folder, f"CH{m.group(1)}-{m.group(2)}-pos{m.group(3)}.*.{k}.*.pyr"))
            if len(names) != 1:
                print(f"{path}: level {k} dump missing")
                return 1
            raw = np.frombuffer(open(names[0], "rb").read(), np.uint8)
            levels.append(raw[: stride * h].reshape(h, stride)[:, :w])
        for k in (1, 2):
            want = cv2.resize(levels[k - 1], (levels[k].shape[1], levels[k].shape[0]), interpolation=cv2.INTER_AREA)
            worst = int(np.abs(want.astype(np.int32) - levels[k].astype(np.int32)).max())
            if worst > 1:
                print(f"{path}: level {k} is {worst} codes from the area downscale of level {k - 1}")
                return 1
        used = ctx[LEVEL_USED]
        rec = GEOMETRY + LEVEL_RECORD * used
        plane = levels[used]
        for w in range(4):
            if not field(ctx, "I", rec + 0x5A0 + 4 * w):
                continue
            tw, th = int(field(ctx, "d", rec + 0x160 + 8 * w)), int(field(ctx, "d", rec + 0x180 + 8 * w))
            across, down = field(ctx, "i", rec + 0x140 + 4 * w), field(ctx, "i", rec + 0x150 + 4 * w)
            threshold = field(ctx, "f", rec + 0x5B0 + 4 * w)
            t = 0
            for ty in range(down):
                for tx in range(across):
                    x0 = field(ctx, "d", rec + 0x1A0 + 256 * w + 8 * tx)
                    y0 = field(ctx, "d", rec + 0x1A0 + 256 * w + 128 + 8 * ty)
                    if x0 >= 0 and y0 >= 0 and x0 + tw <= plane.shape[1] and y0 + th <= plane.shape[0]:
                        want = tile_scores(plane[int(y0): int(y0) + th, int(x0): int(x0) + tw], threshold)
                        for metric in range(4):
                            got = field(ctx, "f", OUTPUT + 64 * t + 16 * metric + 4 * w)
                            if not agree(want[metric], got):
                                print(f"{path}: window {w} tile {t} metric {metric}: numpy {want[metric]}, firmware {got}")
                                return 1
                        tiles += 1
                    t += 1
        checked += 1
    # A frame at another lens position than the frame before it was moved
    # for: lens control marks it; the flag is not on for every frame.
    for frame, (pos, update) in sorted(lens.items()):
        before = lens.get(frame - 1)
        if before and before[0] != pos and update != 1:
            print(f"frame {frame}: moved from {before[0]} to {pos} without the lens-update flag")
            return 1
    if lens and all(u == 1 for _, u in lens.values()):
        print("every dumped frame carries the lens-update flag")
        return 1
    print(f"blur metric: {checked} contexts, {tiles} tiles agree with numpy and the pyramids with OpenCV; "
          f"{sum(u for _, u in lens.values())} frames after a move marked")
    return 0 if checked >= least else 1


if __name__ == "__main__":
    sys.exit(main())
