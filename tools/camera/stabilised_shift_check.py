#!/usr/bin/env python3
"""Measures how much a stabilised stream still moves.

Reads the pictures (frame-N-poolP.bin, NV12: the luma plane first) and the
host metadata (frame-N-meta.bin) that --dump-frames wrote, and for each pair
of successive frames finds the luma's global shift by phase correlation:
once on the pictures as they came (the input's motion) and once on the
pictures warped by each frame's stabilisation transforms (section 0x64 of
the metadata: version 4, the strip count, then 3x3 float matrices mapping an
output pixel to its input position, one per strip of `--strip` rows from
the top margin down). The flow hands the back end's warp block no command
for them, so this script applies the transforms the warper was loaded with.

Prints the mean shift of both and exits 1 unless the output moves at most
`--ratio` of the input and the input moves at least `--least` pixels.
"""
import argparse
import glob
import os
import re
import struct
import sys

import numpy as np

TRANSFORMS_WORD = 0x64
HEADER_BYTES = 276


def transforms(meta):
    if len(meta) < HEADER_BYTES:
        return None
    at = struct.unpack_from("<I", meta, TRANSFORMS_WORD)[0]
    if at < HEADER_BYTES or at + 8 > len(meta):
        return None
    version, n = struct.unpack_from("<II", meta, at)
    if version != 4 or n == 0 or n > 48 or at + 8 + 36 * n > len(meta):
        return None
    return [np.array(struct.unpack_from("<9f", meta, at + 8 + 36 * i), dtype=np.float64).reshape(3, 3)
            for i in range(n)]


def bilinear(image, x, y):
    h, w = image.shape
    x = np.clip(x, 0, w - 1.001)
    y = np.clip(y, 0, h - 1.001)
    x0 = np.floor(x).astype(int)
    y0 = np.floor(y).astype(int)
    ax = x - x0
    ay = y - y0
    return ((1 - ay) * ((1 - ax) * image[y0, x0] + ax * image[y0, x0 + 1]) +
            ay * ((1 - ax) * image[y0 + 1, x0] + ax * image[y0 + 1, x0 + 1]))


def warp(image, mats, margin, strip):
    h, w = image.shape
    u, v = np.meshgrid(np.arange(w, dtype=np.float64), np.arange(h, dtype=np.float64))
    index = np.clip((v - margin) // strip, 0, len(mats) - 1).astype(int)
    m = np.stack(mats)[index]  # h x w x 3 x 3
    d = m[..., 2, 0] * u + m[..., 2, 1] * v + m[..., 2, 2]
    x = (m[..., 0, 0] * u + m[..., 0, 1] * v + m[..., 0, 2]) / d
    y = (m[..., 1, 0] * u + m[..., 1, 1] * v + m[..., 1, 2]) / d
    return bilinear(image, x, y)


def shift(a, b):
    """The shift of b against a (pixels, x then y), sub-pixel."""
    window = np.outer(np.hanning(a.shape[0]), np.hanning(a.shape[1]))
    fa = np.fft.fft2((a - a.mean()) * window)
    fb = np.fft.fft2((b - b.mean()) * window)
    cross = fb * np.conj(fa)
    r = np.real(np.fft.ifft2(cross / (np.abs(cross) + 1e-9)))
    py, px = np.unravel_index(np.argmax(r), r.shape)

    def refine(c, l, rr):
        den = l - 2 * c + rr
        return 0.0 if den == 0 else 0.5 * (l - rr) / den

    h, w = r.shape
    dx = px + refine(r[py, px], r[py, (px - 1) % w], r[py, (px + 1) % w])
    dy = py + refine(r[py, px], r[(py - 1) % h, px], r[(py + 1) % h, px])
    if dx > w / 2:
        dx -= w
    if dy > h / 2:
        dy -= h
    return dx, dy


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--pool", type=int, required=True)
    p.add_argument("--width", type=int, required=True)
    p.add_argument("--height", type=int, required=True)
    p.add_argument("--strip", type=int, default=32)
    p.add_argument("--margin", type=float, default=0.05, help="the margins' share of the frame")
    p.add_argument("--skip", type=int, default=5, help="frames left out at the start (the smoothing settles)")
    p.add_argument("--ratio", type=float, default=0.5)
    p.add_argument("--least", type=float, default=1.0)
    a = p.parse_args()

    frames = []
    for path in glob.glob(os.path.join(a.dir, "frame-*-pool%d.bin" % a.pool)):
        n = int(re.search(r"frame-(\d+)-pool", os.path.basename(path)).group(1))
        meta_path = os.path.join(a.dir, "frame-%d-meta.bin" % n)
        if os.path.exists(meta_path):
            frames.append((n, path, meta_path))
    frames.sort()
    frames = frames[a.skip:]
    if len(frames) < 4:
        print("stabilised shift: %d frames with pictures and metadata" % len(frames))
        return 1
    w, h = a.width, a.height
    margin_y = int(a.margin * h)
    cx, cy = w // 5, h // 5  # the check's window: the centre, clear of the warped edges
    pictures, outputs = [], []
    for n, path, meta_path in frames:
        data = np.fromfile(path, dtype=np.uint8)
        if data.size < w * h:
            print("stabilised shift: frame %d's picture holds %d bytes" % (n, data.size))
            return 1
        luma = data[:w * h].reshape(h, w).astype(np.float64)
        mats = transforms(open(meta_path, "rb").read())
        if mats is None:
            print("stabilised shift: frame %d has no stabilisation transforms" % n)
            return 1
        pictures.append(luma[cy:h - cy, cx:w - cx])
        outputs.append(warp(luma, mats, margin_y, a.strip)[cy:h - cy, cx:w - cx])
    moved_in = [np.hypot(*shift(pictures[i], pictures[i + 1])) for i in range(len(pictures) - 1)]
    moved_out = [np.hypot(*shift(outputs[i], outputs[i + 1])) for i in range(len(outputs) - 1)]
    mean_in, mean_out = float(np.mean(moved_in)), float(np.mean(moved_out))
    print("stabilised shift: %d frame pairs, input %.2f px a frame, output %.2f px a frame (%.2f)" %
          (len(moved_in), mean_in, mean_out, mean_out / mean_in if mean_in else 0.0))
    return 0 if mean_in >= a.least and mean_out <= a.ratio * mean_in else 1


if __name__ == "__main__":
    sys.exit(main())
