#!/usr/bin/python3
"""Checks the display's statistics channels against numpy over the dumped frames.

Usage: frame_statistics.py DIR V0 V1 ... V6, the first seven of the "GLB
stats" values the host printed: RED, GRN, BLC (sums of each period's
sub-frame count times the statistics block's per-channel figure, here each
channel's mean rounded), FCC (the sub-frame count), APL (the last power
estimate x 1000, truncated), APS (the sum of those) and APC (the number of
estimates). With one estimate a frame, frames 1 to FCC of DIR are the
frames counted. numpy takes each frame's 256-bin histogram per channel
through the power tables (gains 0.31, 0.26, 0.43 on the sRGB decoding of
i / 255) over the pixel count, x 1000 truncated, and each channel's mean.
"""
import sys

import numpy as np
from PIL import Image

GAINS = (0.31, 0.26, 0.43)


def srgb_decode(x):
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def frame_figures(path):
    """A frame's power estimate x 1000 (truncated) and its channels' rounded means."""
    rgb = np.asarray(Image.open(path).convert("RGB"))
    pixels = rgb.shape[0] * rgb.shape[1]
    table = srgb_decode(np.arange(256) / 255.0)
    power, means = 0.0, []
    for c in range(3):
        bins = np.bincount(rgb[:, :, c].ravel(), minlength=256)
        power += GAINS[c] * float((table * bins).sum())
        means.append(int(np.floor(int(bins @ np.arange(256)) / pixels + 0.5)))
    return int(power / pixels * 1000), means


def check(directory, reported):
    frames = reported[3]
    if frames < 1:
        print("no frame counted")
        return 1
    sums, levels = [0, 0, 0], []
    for n in range(1, frames + 1):
        level, means = frame_figures(f"{directory}/frame-{n:06d}.png")
        levels.append(level)
        sums = [s + m for s, m in zip(sums, means)]
    expected = sums + [frames, levels[-1], sum(levels), frames]
    names = ("RED", "GRN", "BLC", "FCC", "APL", "APS", "APC")
    failures = 0
    for name, want, got in zip(names, expected, reported):
        ok = want == got
        failures += not ok
        print(f"{name}: reported {got}, numpy {want}{'' if ok else ' (refused)'}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 9:
        sys.exit("usage: frame_statistics.py DIR V0 ... V6")
    sys.exit(check(sys.argv[1], [int(v) for v in sys.argv[2:9]]))
