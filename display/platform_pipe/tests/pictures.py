#!/usr/bin/python3
"""Rebuilds every dumped frame from the host's files alone and compares.

DIR/swaps.txt holds one line per swap layer:
  S L frame-id src x y w h dst x y w h transform T background RRGGBB format F
with DIR/swap-S-layer-L.png the layer's surface and DIR/frame-NNNNNN.png
(NNNNNN: the frame id) the frame that showed it. The expected frame is the
background, the source rectangle flipped by the transform (4 vertical, 5
horizontal, numpy's flips) and resized to the destination by Pillow's
bicubic filter when the sizes differ, pasted at the destination. Format
"420v-709" layers are a luma PNG and a chroma PNG (Cb red, Cr green, half
size); numpy converts them with BT.709's video-range matrix, each chroma
sample serving its 2x2 luma block. The colour manager then takes each
code c to the panel as round(sRGB-encode((c / 255) ^ 2.2) x 255), its
gamma 2.2 decode and sRGB encode, and the panel dithers by one level at
most. So a pixel whose code numpy places within T of c must show a level
within one of the levels of c - T and c + T, with T 0 for layers shown
1:1, TOLERANCE for scaled ones (away from a border of BORDER pixels where
the two filters' edge rules differ) and YUV_TOLERANCE for "420v-709"; and
a 1:1 frame must be numpy's own ordered dither of those curves (the
scan-out's 4x4 thresholds, floor(v x 255 + (k + 0.5) / 16)) but for fewer
than MISMATCHES of its pixels, where the tables' sampling tips a level.
"""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 3
BORDER = 4
YUV_TOLERANCE = 2
MISMATCHES = 0.01
ORDER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]])


def encoded(code):
    light = (np.clip(code, 0, 255) / 255.0) ** 2.2
    return np.where(light < 0.0031308, 12.92 * light, 1.055 * light ** (1 / 2.4) - 0.055) * 255


def level(code):
    return np.floor(encoded(code) + 0.5)


def dithered(code):
    h, w = code.shape[:2]
    t = (ORDER[np.arange(h)[:, None] % 4, np.arange(w)[None, :] % 4] + 0.5) / 16
    return np.minimum(np.floor(encoded(code) + t[:, :, None]), 255)


def outside_levels(shown, code, tolerance):
    """How far each shown level lies outside the levels of code +- tolerance, one allowed for dither."""
    low, high = level(code - tolerance) - 1, level(code + tolerance) + 1
    return np.maximum(np.maximum(low - shown, shown - high), 0)


def bt709_video(luma, chroma):
    y = luma[:, :, 0].astype(float) / 255 - 0.0625
    cb = np.repeat(np.repeat(chroma[:, :, 0], 2, axis=0), 2, axis=1).astype(float) / 255 - 0.5
    cr = np.repeat(np.repeat(chroma[:, :, 1], 2, axis=0), 2, axis=1).astype(float) / 255 - 0.5
    r = 1.16895 * y + 1.799771 * cr
    g = 1.16895 * y - 0.214085 * cb - 0.534999 * cr
    b = 1.16895 * y + 2.120686 * cb
    rgb = np.stack([r, g, b], axis=2) * 255 + 0.5
    return np.clip(rgb, 0, 255).astype(np.uint8)


def check(directory):
    failures = []
    with open(f"{directory}/swaps.txt") as f:
        lines = [line.split() for line in f if line.strip()]
    for fields in lines:
        s, layer, frame = fields[0], fields[1], int(fields[2])
        sx, sy, sw, sh = map(int, fields[4:8])
        dx, dy, dw, dh = map(int, fields[9:13])
        transform = int(fields[14])
        background = int(fields[16], 16)
        ycbcr = len(fields) > 18 and fields[18] == "420v-709"
        surface = np.asarray(Image.open(f"{directory}/swap-{s}-layer-{layer}.png").convert("RGB"))
        if ycbcr:
            chroma = np.asarray(Image.open(f"{directory}/swap-{s}-layer-{layer}-cbcr.png").convert("RGB"))
            surface = bt709_video(surface, chroma)
        shown = np.asarray(Image.open(f"{directory}/frame-{frame:06d}.png").convert("RGB")).astype(int)
        part = surface[sy:sy + sh, sx:sx + sw]
        if transform == 4:
            part = np.flipud(part)
        elif transform == 5:
            part = np.fliplr(part)
        scaled = (dw, dh) != (sw, sh)
        if scaled:
            part = np.asarray(Image.fromarray(np.ascontiguousarray(part)).resize((dw, dh), Image.BICUBIC))
        expected = np.empty_like(shown)
        expected[:, :] = [(background >> 16) & 255, (background >> 8) & 255, background & 255]
        expected[dy:dy + dh, dx:dx + dw] = part
        tolerance = TOLERANCE if scaled else YUV_TOLERANCE if ycbcr else 0
        off = outside_levels(shown, expected.astype(int), tolerance)
        mismatched = float((shown != dithered(expected)).any(axis=2).mean())
        if scaled:
            inner = off[dy + BORDER:dy + dh - BORDER, dx + BORDER:dx + dw - BORDER]
            around = off.copy()
            around[dy:dy + dh, dx:dx + dw] = 0
            worst = max(int(inner.max()), int(around.max()) * 256)
            ok = worst == 0
        else:
            worst = int(off.max())
            ok = worst == 0 and (ycbcr or mismatched < MISMATCHES)
        print(f"swap {s} layer {layer}: levels outside the bounds by {worst}, {mismatched:.4%} of pixels "
              f"off numpy's dither{'' if ok else ' (refused)'}")
        if not ok:
            failures.append(f"swap {s} layer {layer}: outside by {worst}, {mismatched:.4%} off the dither")
    print(f"{len(lines)} layers checked, {len(failures)} differ")
    return 1 if failures or not lines else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
