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


def picture(width, height, discs):
    """The full frame's luma, Cb and Cr as functions of a pixel."""
    def luma(x, y):
        for cx, cy, r in discs:
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                return 235.0
        return 40 + 80 * x / max(width - 1, 1) + 40 * y / max(height - 1, 1)
    def cb(x, y):
        return 128 + 40 * (x / max(width - 1, 1) - 0.5)
    def cr(x, y):
        return 128 + 40 * (y / max(height - 1, 1) - 0.5)
    return luma, cb, cr


def full_level0(fn, width, height):
    w, h = (width + 1) // 2, (height + 1) // 2
    rows = []
    for y in range(h):
        ys = (min(2 * y, height - 1), min(2 * y + 1, height - 1))
        rows.append([sum(fn(min(2 * x + dx, width - 1), yy) for dx in (0, 1) for yy in ys) / 4 for x in range(w)])
    return rows


def halve(plane):
    h, w = len(plane), len(plane[0])
    out = []
    for y in range((h + 1) // 2):
        r0, r1 = plane[min(2 * y, h - 1)], plane[min(2 * y + 1, h - 1)]
        out.append([(r0[min(2 * x, w - 1)] + r0[min(2 * x + 1, w - 1)] + r1[min(2 * x, w - 1)] +
                     r1[min(2 * x + 1, w - 1)]) / 4 for x in range((w + 1) // 2)])
    return out


def clip(v):
    return max(0, min(255, int(v + 0.5)))


def level_bytes(luma, cb, cr):
    h, w = len(luma), len(luma[0])
    stride = (w + 63) // 64 * 64
    y = bytearray(stride * h)
    for r in range(h):
        y[r * stride:r * stride + w] = bytes(clip(v) for v in luma[r])
    ch = (h + 1) // 2
    c = bytearray(stride * ch)
    cbh, crh = halve(cb), halve(cr)
    for r in range(ch):
        row = []
        for k in range((w + 1) // 2):
            row += [clip(cbh[r][k]), clip(crh[r][k])]
        c[r * stride:r * stride + w] = bytes(row[:w])
    return struct.pack("<3I", w, h, stride) + bytes(y) + bytes(c)


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("out")
    a.add_argument("--size", default="1920x1080")
    a.add_argument("--frame", type=int, default=1)
    a.add_argument("--disc", action="append", default=[], help="X,Y,R in full-frame pixels")
    o = a.parse_args()
    width, height = (int(v) for v in o.size.split("x"))
    discs = [tuple(float(v) for v in d.split(",")) for d in o.disc]
    fl, fb, fr = picture(width, height, discs)
    luma, cb, cr = (full_level0(f, width, height) for f in (fl, fb, fr))
    data = b"ZPYR" + struct.pack("<IHHI", 1, width, height, o.frame)
    for level in range(3):
        if level:
            luma, cb, cr = halve(luma), halve(cb), halve(cr)
        data += level_bytes(luma, cb, cr)
    with open(o.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
