#!/usr/bin/python3
"""Rebuilds every dumped frame from the host's files alone and compares.

DIR/swaps.txt holds one line per swap layer:
  S L frame-id src x y w h dst x y w h transform T background RRGGBB format F
with DIR/swap-S-layer-L.png the layer's surface and DIR/frame-NNNNNN.png
(NNNNNN: the frame id) the frame that showed it. The expected frame is the
background, the source rectangle flipped by the transform (4 vertical, 5
horizontal, numpy's flips) and resized to the destination by Pillow's
bicubic filter when the sizes differ, pasted at the destination. Layers
shown 1:1 must be equal; scaled ones within TOLERANCE, away from a border
of BORDER pixels where the two filters' edge rules differ. Format
"420v-709" layers are a luma PNG and a chroma PNG (Cb red, Cr green, half
size); numpy converts them with BT.709's video-range matrix, each chroma
sample serving its 2x2 luma block, and the frame must agree within YUV_TOLERANCE.
"""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 3
BORDER = 4
YUV_TOLERANCE = 2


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
        diff = np.abs(shown - expected)
        if scaled:
            inner = diff[dy + BORDER:dy + dh - BORDER, dx + BORDER:dx + dw - BORDER]
            outside = diff.copy()
            outside[dy:dy + dh, dx:dx + dw] = 0
            worst = max(int(inner.max()), int(outside.max()) * 256)
            ok = worst <= TOLERANCE
        else:
            worst = int(diff.max())
            ok = worst <= (YUV_TOLERANCE if ycbcr else 0)
        print(f"swap {s} layer {layer}: largest difference {worst}{'' if ok else ' (refused)'}")
        if not ok:
            failures.append(f"swap {s} layer {layer}: largest difference {worst}")
    print(f"{len(lines)} layers checked, {len(failures)} differ")
    return 1 if failures or not lines else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
