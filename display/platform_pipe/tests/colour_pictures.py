#!/usr/bin/python3
"""Rebuilds the colour path's pictures with numpy and compares.

DIR/scenes.txt holds one line per layer of a shown scene:
  NAME FRAME BACKGROUND MATRIX LAYER FILE FORMAT W H X Y ALPHA
FILE holds the host's surface bytes: "BGRA" bytes blue, green, red, alpha;
"w30r" one little-endian word per pixel, blue in bits 0-9, green 10-19,
red 20-29. ALPHA is the surface's alpha flag. DIR/frame-FRAME.png is the
frame that showed the scene, on the 8-bit panel.

The reference is what the display's colour path does by its definitions:
- one opaque layer is shown as it is; two are composited in linear light:
  sRGB decode, the upper layer blended by its alpha (with the flag), sRGB
  encode;
- the colour manager's curves: the gamma 2.2 decode, then (MATRIX "rb:S")
  red and blue exchanged, then the sRGB encode;
- the panel's 8 bits: rounded.
Every frame must agree within TOLERANCE of the rounded reference (the
panel dithers, the tables are sampled), and be numpy's own ordered dither
of it (the scan-out's 4x4 thresholds, floor(v x 255 + (k + 0.5) / 16)) but
for fewer than MISMATCHES of its pixels, where the tables' sampling tips
a level. A "w30r" layer's
channel means over its rectangle must lie within DEEP_MEAN of numpy's
10-to-8-bit rounding. A scene with "rb:S" must be scene S's frame with red
and blue exchanged, exactly.
"""
import sys

import numpy as np
from PIL import Image

TOLERANCE = 1
MISMATCHES = 0.01
DEEP_MEAN = 0.5
ORDER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]])


def dithered(levels):
    h, w = levels.shape[:2]
    t = (ORDER[np.arange(h)[:, None] % 4, np.arange(w)[None, :] % 4] + 0.5) / 16
    return np.minimum(np.floor(levels + t[:, :, None]), 255)


def srgb_decode(x):
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def srgb_encode(y):
    return np.where(y < 0.0031308, 12.92 * y, 1.055 * np.maximum(y, 0) ** (1 / 2.4) - 0.055)


def surface(directory, name, form, w, h):
    raw = np.fromfile(f"{directory}/{name}", dtype="<u4", count=w * h).reshape(h, w)
    if form == "w30r":
        rgb = np.stack([(raw >> 20) & 1023, (raw >> 10) & 1023, raw & 1023], axis=2) / 1023.0
        return rgb, np.ones((h, w))
    rgb = np.stack([(raw >> 16) & 255, (raw >> 8) & 255, raw & 255], axis=2) / 255.0
    return rgb, ((raw >> 24) & 255) / 255.0


def curves(code, matrix):
    """The colour manager's curves and the panel's scale, code by code."""
    light = code ** 2.2
    if matrix.startswith("rb:"):
        light = light[:, :, ::-1]
    return srgb_encode(light) * 255


def reference(directory, layers, shape, background, matrix):
    """Every step is per pixel, so the pixels outside the layers' bounding box, all the background, take the
    background's one value."""
    h, w = shape
    bg = np.array([(background >> 16) & 255, (background >> 8) & 255, background & 255]) / 255.0
    top, left = min(l["y"] for l in layers), min(l["x"] for l in layers)
    bottom, right = min(max(l["y"] + l["h"] for l in layers), h), min(max(l["x"] + l["w"] for l in layers), w)
    code = np.empty((bottom - top, right - left, 3))
    code[:, :] = bg
    linear = srgb_decode(code)
    drawn = np.zeros(code.shape[:2], dtype=bool)
    for l in layers:
        rgb, alpha = surface(directory, l["file"], l["format"], l["w"], l["h"])
        a = alpha[:, :, None] if l["alpha"] else 1.0
        x, y = l["x"] - left, l["y"] - top
        region = (slice(y, y + l["h"]), slice(x, x + l["w"]))
        if len(layers) == 1:
            code[region] = rgb
        else:
            linear[region] = a * srgb_decode(rgb) + (1 - a) * linear[region]
        drawn[region] = True
    if len(layers) > 1:
        code = np.where(drawn[:, :, None], srgb_encode(linear), code)
    wanted = np.empty((h, w, 3))
    wanted[:, :] = curves(bg[None, None, :], matrix)
    wanted[top:bottom, left:right] = curves(code, matrix)
    return wanted


def check(directory):
    scenes = {}
    with open(f"{directory}/scenes.txt") as f:
        for fields in (line.split() for line in f if line.strip()):
            name = fields[0]
            scene = scenes.setdefault(name, {"frame": int(fields[1]), "background": int(fields[2], 16),
                                             "matrix": fields[3], "layers": []})
            scene["layers"].append({"file": fields[5], "format": fields[6], "w": int(fields[7]), "h": int(fields[8]),
                                    "x": int(fields[9]), "y": int(fields[10]), "alpha": fields[11] == "1"})
    failures = []
    frames = {}
    for name, s in scenes.items():
        shown = np.asarray(Image.open(f"{directory}/frame-{s['frame']:06d}.png").convert("RGB")).astype(int)
        frames[name] = shown
        wanted = reference(directory, s["layers"], shown.shape[:2], s["background"], s["matrix"])
        worst = int(np.abs(shown - np.floor(wanted + 0.5)).max())
        mismatched = float((shown != dithered(wanted)).any(axis=2).mean())
        ok = worst <= TOLERANCE and mismatched < MISMATCHES
        print(f"{name}: largest difference {worst}, {mismatched:.4%} of pixels off numpy's dither"
              f"{'' if ok else ' (refused)'}")
        if not ok:
            failures.append(name)
        for l in s["layers"]:
            if l["format"] != "w30r":
                continue
            region = (slice(l["y"], l["y"] + l["h"]), slice(l["x"], l["x"] + l["w"]))
            means = shown[region].reshape(-1, 3).mean(axis=0)
            rounded = np.floor(wanted[region] + 0.5).reshape(-1, 3).mean(axis=0)
            off = np.abs(means - rounded)
            ok = bool((off <= DEEP_MEAN).all())
            print(f"{name}: 10-bit layer's channel means {np.round(means, 3).tolist()} against "
                  f"{np.round(rounded, 3).tolist()}{'' if ok else ' (refused)'}")
            if not ok:
                failures.append(name + " means")
    for name, s in scenes.items():
        if not s["matrix"].startswith("rb:"):
            continue
        plain = frames.get(s["matrix"][3:])
        ok = plain is not None and np.array_equal(frames[name], plain[:, :, ::-1])
        print(f"{name}: red and blue of {s['matrix'][3:]} exchanged exactly: {'yes' if ok else 'no (refused)'}")
        if not ok:
            failures.append(name + " exchange")
    print(f"{len(scenes)} scenes checked, {len(failures)} differ")
    return 1 if failures or not scenes else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
