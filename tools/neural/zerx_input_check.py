#!/usr/bin/env python3
"""Checks the detection filter's detector input against OpenCV.

Reads a pyramid file (zerx_pyramid.py's layout) and the 608 x 448 detector
input the filter saved ("zerx/frNNNNNN-det-input.argb": one word a pixel,
A << 24 | R << 16 | G << 8 | B, rows of 2,432 bytes), rebuilds the job the
filter gives the computer-vision pipe (the first level at most 1,216 wide;
the step of the level's height over 448 below an aspect of 19/14, else of
its width over 608, in 2.14 and halved for the chroma; the read window the
level rounded down to 4 x 2 pixels) and scales the same planes with
cv2.resize by that step's own factor, then cv2.cvtColor(COLOR_YCrCb2RGB),
in float over codes / 256. Within the picture's part of the input (the
outputs placed inside the window) every colour must agree within 2 codes
and on average within 0.5 (the s4.12 coefficients and the pipe's single
rounding, as sim/tests/cv_pipe_truth.py states); the columns placed past
the window's edge must hold its last one. Prints the job and the result.
"""
import struct
import sys

import cv2
import numpy as np


def read_pyramid(path):
    b = open(path, "rb").read()
    if b[:4] != b"ZPYR":
        raise SystemExit(f"{path}: not a pyramid file")
    _, width, height, frame = struct.unpack_from("<IHHI", b, 4)
    at, levels = 16, []
    for _ in range(3):
        w, h, stride = struct.unpack_from("<3I", b, at)
        at += 12
        luma = np.frombuffer(b, np.uint8, stride * h, at).reshape(h, stride)[:, :w]
        at += stride * h
        ch = (h + 1) // 2
        chroma = np.frombuffer(b, np.uint8, stride * ch, at).reshape(ch, stride)[:, :w // 2 * 2]
        at += stride * ch
        levels.append((w, h, luma, chroma[:, 0::2], chroma[:, 1::2]))
    return width, height, frame, levels


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: zerx_input_check.py PYRAMID DET_INPUT")
    width, height, _, levels = read_pyramid(sys.argv[1])
    raw = np.fromfile(sys.argv[2], "<u4")
    if raw.size < 608 * 448:
        raise SystemExit(f"{sys.argv[2]}: {raw.size * 4} bytes, not a 608 x 448 input")
    words = raw[:608 * 448].reshape(448, 608)
    level = next((k for k, lv in enumerate(levels) if lv[0] <= 1216), 2)
    lw, lh, luma, cb, cr = levels[level]
    tall = np.float32(width) / np.float32(height) < np.float32(19) / np.float32(14)
    s = np.float32(lh) / np.float32(448) if tall else np.float32(lw) / np.float32(608)
    step = int(np.float32(s) * np.float32(16384))
    cw, ch = lw & ~3, lh & ~1
    print(f"zerx input: frame {width}x{height}, levels {' '.join(f'{lv[0]}x{lv[1]}' for lv in levels)}, "
          f"level {level} ({cw}x{ch} read), step {step}, chroma {step >> 1}")

    def scaled(plane, w, h, st):
        win = np.ascontiguousarray(plane[:h, :w]).astype(np.float32) / 256.0
        f = 16384.0 / st
        return cv2.resize(win, (0, 0), fx=f, fy=f, interpolation=cv2.INTER_LINEAR)[:448, :608]

    y = scaled(luma, cw, ch, step)
    u = scaled(cb, cw // 2, (ch + 1) // 2, step >> 1)
    v = scaled(cr, cw // 2, (ch + 1) // 2, step >> 1)
    rows, cols = min(y.shape[0], u.shape[0]), min(y.shape[1], u.shape[1])
    ycc = np.dstack([y[:rows, :cols], v[:rows, :cols], u[:rows, :cols]]).astype(np.float32)
    want = np.clip(np.rint(cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB).astype(np.float64) * 256.0), 0, 255)
    got = np.stack([(words >> 16) & 255, (words >> 8) & 255, words & 255], axis=2).astype(np.float64)
    d = np.abs(got[:rows, :cols] - want)
    held = cols >= 608 or bool(np.all(got[:rows, cols:] == got[:rows, cols:cols + 1]))
    alpha = bool(np.all((words >> 24) == 255))
    ok = alpha and held and d.max() <= 2 and d.mean() <= 0.5
    print(f"zerx input: {cols}x{rows} against OpenCV: max {int(d.max())} codes, mean {d.mean():.3f}; "
          f"{608 - cols} columns past the edge {'held' if held else 'WRONG'}; alpha {'255' if alpha else 'WRONG'}; "
          f"mean RGB {[round(float(c), 1) for c in got[:rows, :cols].reshape(-1, 3).mean(axis=0)]}: "
          f"{'ok' if ok else 'WRONG'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
