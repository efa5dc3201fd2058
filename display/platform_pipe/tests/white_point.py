#!/usr/bin/python3
"""Checks the white-point stage of dumped frames with numpy.

DIR/plain.png is a frame without the stage; DIR/matrix.png the same
content once the host set a panel-space matrix, whose 15 values (three
pre-offsets, nine coefficients row by row, three post-offsets, on channels
in [0, 1]) are DIR/matrix.txt: it must equal clip(M (plain + pre) + post)
within TOLERANCE levels. DIR/uniformity.png adds a uniformity grid whose
cells are CW x CH pixels; cells of columns below SPLIT scale channel c by
GAIN_c, the others keep 1.0 (DIR/uniformity.txt: CW CH SPLIT GAIN_0 GAIN_1
GAIN_2). DIR/refused.png, shown after a grid the firmware refused, must
equal DIR/matrix.png.
"""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 1


def load(directory, name):
    return np.asarray(Image.open(f"{directory}/{name}").convert("RGB")).astype(float) / 255


def compare(what, got, want):
    diff = np.abs(np.round(got * 255) - np.clip(np.round(want * 255), 0, 255))
    if diff.max() > TOLERANCE:
        y, x = np.unravel_index(np.argmax(diff.max(axis=2)), diff.shape[:2])
        print(f"{what}: off by {diff.max():.0f} at ({x}, {y})")
        return False
    return True


def check(directory):
    values = np.loadtxt(f"{directory}/matrix.txt")
    pre, m, post = values[:3], values[3:12].reshape(3, 3), values[12:]
    plain = load(directory, "plain.png")
    matrixed = np.clip((plain + pre) @ m.T + post, 0, 1)
    ok = compare("matrix", load(directory, "matrix.png"), matrixed)
    cw, ch, split, *gains = np.loadtxt(f"{directory}/uniformity.txt")
    h, w = plain.shape[:2]
    columns = np.minimum(np.arange(w) // int(cw), 63)
    scale = np.ones((h, w, 3))
    scale[:, columns < split, :] = gains
    ok &= compare("uniformity", load(directory, "uniformity.png"), matrixed * scale)
    ok &= compare("refused grid", load(directory, "refused.png"), load(directory, "matrix.png"))
    return ok


if __name__ == "__main__":
    sys.exit(0 if check(sys.argv[1]) else 1)
