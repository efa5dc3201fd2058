#!/usr/bin/python3
"""Rebuilds every dumped frame from the host's files alone and compares.

DIR/swaps.txt holds one line per swap layer:
  S L frame-id src x y w h dst x y w h transform T background RRGGBB
with DIR/swap-S-layer-L.png the layer's surface and DIR/frame-NNNNNN.png
(NNNNNN: the frame id) the frame that showed it. The expected frame is the
background, the source rectangle flipped by the transform (4 vertical, 5
horizontal, numpy's flips) and resized to the destination by Pillow's
bicubic filter when the sizes differ, pasted at the destination. Layers
shown 1:1 must be equal; scaled ones within TOLERANCE, away from a border
of BORDER pixels where the two filters' edge rules differ.
"""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 3
BORDER = 4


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
        surface = np.asarray(Image.open(f"{directory}/swap-{s}-layer-{layer}.png").convert("RGB"))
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
        diff = np.abs(shown - expected)
        if scaled:
            inner = diff[dy + BORDER:dy + dh - BORDER, dx + BORDER:dx + dw - BORDER]
            outside = diff.copy()
            outside[dy:dy + dh, dx:dx + dw] = 0
            worst = max(int(inner.max()), int(outside.max()) * 256)
            ok = worst <= TOLERANCE
        else:
            worst = int(diff.max())
            ok = worst == 0
        print(f"swap {s} layer {layer}: largest difference {worst}{'' if ok else ' (refused)'}")
        if not ok:
            failures.append(f"swap {s} layer {layer}: largest difference {worst}")
    print(f"{len(lines)} layers checked, {len(failures)} differ")
    return 1 if failures or not lines else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
