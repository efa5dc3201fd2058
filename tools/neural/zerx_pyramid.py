#!/usr/bin/env python3
"""Writes a pyramid file for the camera host model's "@pyramid" request.

The picture is synthetic: a luma gradient with bright discs (--disc X,Y,R in
full-frame pixels) and a chroma that varies slowly across the frame. Level 0
is half the full size, every further level half the previous one (rounding
up); each level's luma is the 2 x 2 mean of the one above (edges repeated)
and its chroma the interleaved Cb, Cr of 2 x 2 luma blocks of that level.

Layout (little-endian): "ZPYR", version 1 (u32), full width and height
(u16 each), frame number (u32); then for levels 0, 1 and 2 {width, height,
stride} (u32 each), the luma plane (stride x height bytes) and the chroma
plane (stride x ((height + 1) / 2) bytes); strides are the width rounded
up to 64.
"""
import argparse
import struct

import numpy as np


def picture(width, height, discs):
    """The full frame's luma, Cb and Cr planes."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    luma = 40 + 80 * x / max(width - 1, 1) + 40 * y / max(height - 1, 1)
    for cx, cy, r in discs:
        luma = np.where((x - cx) ** 2 + (y - cy) ** 2 <= r * r, 235.0, luma)
    cb = 128 + 40 * (x / max(width - 1, 1) - 0.5)
    cr = 128 + 40 * (y / max(height - 1, 1) - 0.5)
    return luma, cb, cr


def halve(plane):
    """The 2 x 2 means, the last row and column repeated at odd sizes."""
    h, w = plane.shape
    p = np.pad(plane, ((0, h % 2), (0, w % 2)), mode="edge")
    return (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2]) / 4


def clip(plane):
    return np.clip(np.floor(plane + 0.5), 0, 255).astype(np.uint8)


def level_bytes(luma, cb, cr):
    h, w = luma.shape
    stride = (w + 63) // 64 * 64
    y = np.zeros((h, stride), np.uint8)
    y[:, :w] = clip(luma)
    ch = (h + 1) // 2
    c = np.zeros((ch, stride), np.uint8)
    pairs = np.stack([clip(halve(cb)), clip(halve(cr))], axis=2).reshape(ch, -1)
    c[:, :w] = pairs[:, :w]
    return struct.pack("<3I", w, h, stride) + y.tobytes() + c.tobytes()


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("out")
    a.add_argument("--size", default="1920x1080")
    a.add_argument("--frame", type=int, default=1)
    a.add_argument("--disc", action="append", default=[], help="X,Y,R in full-frame pixels")
    o = a.parse_args()
    width, height = (int(v) for v in o.size.split("x"))
    discs = [tuple(float(v) for v in d.split(",")) for d in o.disc]
    luma, cb, cr = (halve(p) for p in picture(width, height, discs))
    data = b"ZPYR" + struct.pack("<IHHI", 1, width, height, o.frame)
    for level in range(3):
        if level:
            luma, cb, cr = halve(luma), halve(cb), halve(cr)
        data += level_bytes(luma, cb, cr)
    with open(o.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
