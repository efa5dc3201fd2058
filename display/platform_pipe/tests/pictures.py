#!/usr/bin/python3
"""Rebuilds every dumped frame from the files beside it and compares.

DIR/swaps.txt holds one line per layer of each picture shown:
  S L F src x y w h dst x y w h transform T background RRGGBB format FMT [alpha A]
or "S - F background RRGGBB" for a picture of no layer. DIR/swap-S-layer-L.png
is the layer's source (RGB or RGBA), F the first frame that shows picture
S; every DIR/frame-NNNNNN.png is rebuilt from the last picture whose F is
at most NNNNNN. The expected frame is the background, then each layer in
its order: the source rectangle flipped by the transform (4 vertical, 5
horizontal, 4+5 both, numpy's flips), resized to the destination by
Pillow's bicubic filter when the sizes differ, pasted at the destination,
or with alpha 1 blended by its alpha in linear light (sRGB decode, blend,
sRGB encode). Format "420v-709" layers are a luma PNG and a chroma PNG (Cb
red, Cr green, half size); numpy converts them with BT.709's video-range
matrix, each chroma sample serving its 2x2 luma block. The colour manager
then takes each code c to the panel as round(sRGB-encode((c / 255) ^ 2.2)
x 255), its gamma 2.2 decode and sRGB encode, and the panel dithers by one
level at most. So a pixel whose code numpy places within T of c must show
a level within one of the levels of c - T and c + T, with T 0 for layers
shown 1:1, TOLERANCE for scaled ones (away from a border of BORDER pixels
where the two filters' edge rules differ) and YUV_TOLERANCE for
"420v-709"; and a frame of 1:1 layers must be numpy's own ordered dither
of those curves (the scan-out's 4x4 thresholds, floor(v x 255 + (k + 0.5)
/ 16)) but for fewer than MISMATCHES of its pixels, where the tables'
sampling tips a level. A line that ends "white C0,...,C8 pre P0,P1,P2 post
Q0,Q1,Q2" has the white-point stage on: the colour manager's output v (0-1)
becomes clip(M (v + P) + Q, 0, 1), M the coefficients C / 4096 row by row,
P and Q the offsets / 4194304, before the panel's levels or dither; the
bounds of a pixel with tolerance are M's over the box of its channels'
bounds.
"""
import io
import os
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


# Most codes are whole numbers (every layer but a blended one): those take
# the curves' values from tables of the same arithmetic, 256 codes each.
CODES = np.arange(256.0)
ENCODED = encoded(CODES)
LEVELS = np.floor(ENCODED + 0.5)
DITHERED = np.minimum(np.floor(ENCODED[:, None] + ((np.arange(16) + 0.5) / 16)[None, :]), 255)


def whole(code):
    """The codes as table indices when every one is a whole number, else None."""
    clipped = np.clip(code, 0, 255)
    index = clipped.astype(np.intp)
    return index if np.array_equal(index, clipped) else None


def level(code):
    index = whole(code)
    return LEVELS[index] if index is not None else np.floor(encoded(code) + 0.5)


def dither_of(code, k):
    """floor(encoded + (k + 0.5) / 16), at most 255, for threshold indices k."""
    index = whole(code)
    if index is not None:
        return DITHERED[index, k]
    return np.minimum(np.floor(encoded(code) + ((k + 0.5) / 16)), 255)


def bt709_video(luma, chroma):
    y = luma[:, :, 0].astype(float) / 255 - 0.0625
    cb = np.repeat(np.repeat(chroma[:, :, 0], 2, axis=0), 2, axis=1).astype(float) / 255 - 0.5
    cr = np.repeat(np.repeat(chroma[:, :, 1], 2, axis=0), 2, axis=1).astype(float) / 255 - 0.5
    r = 1.16895 * y + 1.799771 * cr
    g = 1.16895 * y - 0.214085 * cb - 0.534999 * cr
    b = 1.16895 * y + 2.120686 * cb
    rgb = np.stack([r, g, b], axis=2) * 255 + 0.5
    return np.clip(rgb, 0, 255).astype(np.uint8)


def srgb_decode(x):
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def srgb_encode(y):
    return np.where(y < 0.0031308, 12.92 * y, 1.055 * np.maximum(y, 0) ** (1 / 2.4) - 0.055)


def white_point(fields):
    """The white-point stage a line states: (pre, M, post) on 0-1.0, or None when it is off."""
    if "uniformity" in fields:
        sys.exit("the white point's uniformity gains are not rebuilt here")
    if "white" not in fields:
        return None
    at = fields.index("white")
    numbers = [np.array(list(map(int, fields[at + k].split(","))), dtype=float) for k in (1, 3, 5)]
    return numbers[1] / 4194304, numbers[0].reshape(3, 3) / 4096, numbers[2] / 4194304


def read_pictures(directory):
    """The pictures in the order of their first frames: (S, F, background, layers, white point)."""
    pictures = {}
    with open(f"{directory}/swaps.txt") as f:
        for fields in (line.split() for line in f if line.strip()):
            s, frame = fields[0], int(fields[2])
            picture = pictures.setdefault(s, {"name": s, "frame": frame, "layers": [], "white": white_point(fields)})
            if fields[1] == "-":
                picture["background"] = int(fields[4], 16)
                continue
            picture["background"] = int(fields[16], 16)
            picture["layers"].append({
                "layer": fields[1], "src": list(map(int, fields[4:8])), "dst": list(map(int, fields[9:13])),
                "transform": set(fields[14].split("+")), "format": fields[18] if len(fields) > 18 else "BGRA",
                "alpha": len(fields) > 20 and fields[20] == "1"})
    return sorted(pictures.values(), key=lambda p: p["frame"])


def layer_source(directory, name, layer):
    """The layer's source rectangle: RGB codes and alpha (0-1)."""
    image = Image.open(f"{directory}/swap-{name}-layer-{layer['layer']}.png")
    rgba = np.asarray(image.convert("RGBA"))
    surface, alpha = rgba[:, :, :3], rgba[:, :, 3] / 255.0
    if layer["format"] == "420v-709":
        chroma = np.asarray(Image.open(f"{directory}/swap-{name}-layer-{layer['layer']}-cbcr.png").convert("RGB"))
        surface = bt709_video(surface, chroma)
    # The file holds the source rectangle alone, wherever it lies in its surface.
    sw, sh = layer["src"][2:]
    return surface[:sh, :sw], alpha[:sh, :sw]


def expected(directory, picture, shape):
    """The codes numpy expects, each pixel's tolerance, the pixels not judged, the layers' regions, and whether
    every layer is 1:1 RGB."""
    background = picture["background"]
    code = np.empty(shape + (3,))
    code[:, :] = [(background >> 16) & 255, (background >> 8) & 255, background & 255]
    tolerance = np.zeros(shape)
    unjudged = np.zeros(shape, dtype=bool)
    regions, plain = [], True
    for layer in picture["layers"]:
        part, alpha = layer_source(directory, picture["name"], layer)
        if "4" in layer["transform"]:
            part, alpha = np.flipud(part), np.flipud(alpha)
        if "5" in layer["transform"]:
            part, alpha = np.fliplr(part), np.fliplr(alpha)
        sw, sh = layer["src"][2:]
        dx, dy, dw, dh = layer["dst"]
        scaled = (dw, dh) != (sw, sh)
        if scaled:
            part = np.asarray(Image.fromarray(np.ascontiguousarray(part)).resize((dw, dh), Image.BICUBIC))
            alpha = np.asarray(Image.fromarray(np.ascontiguousarray(alpha * 255).astype(np.uint8))
                               .resize((dw, dh), Image.BICUBIC)) / 255.0
        region = (slice(dy, dy + dh), slice(dx, dx + dw))
        part, alpha = part[:shape[0] - dy, :shape[1] - dx], alpha[:shape[0] - dy, :shape[1] - dx]
        if layer["alpha"]:
            a = alpha[:, :, None]
            light = a * srgb_decode(part / 255.0) + (1 - a) * srgb_decode(code[region] / 255.0)
            code[region] = srgb_encode(light) * 255
        else:
            code[region] = part
        ycbcr = layer["format"] == "420v-709"
        tolerance[region] = TOLERANCE if scaled else YUV_TOLERANCE if ycbcr else 0
        unjudged[region] = False
        if scaled:
            unjudged[region] = True
            unjudged[dy + BORDER:dy + dh - BORDER, dx + BORDER:dx + dw - BORDER] = False
        regions.append(region)
        plain = plain and not scaled and not ycbcr
    return code, tolerance, unjudged, regions, plain


def across(channel, combine):
    """combine() of channel(i) over the three channels: numpy's reductions along a last axis of 3 are slow."""
    return combine(combine(channel(0), channel(1)), channel(2))


def through_white(panel, white):
    """Panel values (0-255, channels last) through the white point's matrix."""
    pre, m, post = white
    return np.clip((panel / 255 + pre) @ m.T + post, 0, 1) * 255


def white_bounds(low, high, white):
    """The least and greatest the white point's matrix makes of channels anywhere in [low, high]."""
    pre, m, post = white
    positive, negative = np.maximum(m, 0), np.minimum(m, 0)
    a, b = low / 255 + pre, high / 255 + pre
    least = a @ positive.T + b @ negative.T + post
    greatest = b @ positive.T + a @ negative.T + post
    return np.clip(least, 0, 1) * 255, np.clip(greatest, 0, 1) * 255


def level_bounds(code, t, white):
    """The lowest and highest level a code within t may show, one level of dither either side."""
    if white is None:
        return level(code - t) - 1, level(code + t) + 1
    least, greatest = white_bounds(encoded(code - t), encoded(code + t), white)
    return np.floor(least + 0.5) - 1, np.floor(greatest + 0.5) + 1


def dither_at(code, k, white):
    if white is None:
        return dither_of(code, k)
    return np.minimum(np.floor(through_white(encoded(code), white) + (k + 0.5) / 16), 255)


def judge(shown, code, tolerance, unjudged, regions, white=None):
    """The largest distance of a level outside its bounds, and the share of pixels off numpy's dither. Only the
    layers' regions are computed pixel by pixel; elsewhere the frame is the background's one colour, judged
    over the whole frame first and then overwritten region by region."""
    h, w = shown.shape[:2]
    off = np.zeros((h, w), dtype=np.int16)
    mismatched = np.zeros((h, w), dtype=bool)
    drawn = np.zeros((h, w), dtype=bool)
    for region in regions:
        drawn[region] = True
    rest = ~drawn
    if rest.any():
        bg = code[rest][0]
        low, high = (b.astype(np.int16) for b in level_bounds(bg, 0, white))
        # Each channel's distance outside its bounds, per level 0-255.
        levels = np.arange(256, dtype=np.int16)[:, None]
        outside = np.maximum(np.maximum(low - levels, levels - high), 0)
        off = across(lambda i: outside[shown[:, :, i], i], np.maximum)
        tile = dither_at(np.broadcast_to(bg, (4, 4, 3)), ORDER[:, :, None], white).astype(np.int16)
        whole_frame = np.tile(tile, ((h + 3) // 4, (w + 3) // 4, 1))[:h, :w]
        mismatched = across(lambda i: shown[:, :, i] != whole_frame[:, :, i], np.logical_or)
    for region in regions:
        c, t = code[region], tolerance[region][:, :, None]
        low, high = level_bounds(c, t, white)
        s = shown[region]
        off[region] = across(lambda i: np.maximum(np.maximum(low[:, :, i] - s[:, :, i], s[:, :, i] - high[:, :, i]), 0),
                             np.maximum)
        ys, xs = np.arange(region[0].start, region[0].start + c.shape[0]), np.arange(region[1].start,
                                                                                   region[1].start + c.shape[1])
        k = ORDER[ys[:, None] % 4, xs[None, :] % 4][:, :, None]
        d = dither_at(c, k, white)
        mismatched[region] = across(lambda i: s[:, :, i] != d[:, :, i], np.logical_or)
    off[unjudged] = 0
    return int(off.max()), float(mismatched.mean())


def frames_in(directory):
    names = sorted(n for n in os.listdir(directory) if n.startswith("frame-") and n.endswith(".png"))
    return [(int(n[6:-4]), n) for n in names]


def check(directory):
    pictures = read_pictures(directory)
    failures, checked, judged = [], 0, None
    for number, name in frames_in(directory):
        shown_at = [p for p in pictures if p["frame"] <= number]
        if not shown_at:
            continue
        picture = shown_at[-1]
        with open(f"{directory}/{name}", "rb") as f:
            encoded_frame = f.read()
        checked += 1
        if judged == (picture["name"], encoded_frame):
            continue  # the frame before it again, byte for byte
        judged = (picture["name"], encoded_frame)
        shown = np.asarray(Image.open(io.BytesIO(encoded_frame)).convert("RGB")).astype(np.int16)
        code, tolerance, unjudged, regions, plain = expected(directory, picture, shown.shape[:2])
        worst, mismatched = judge(shown, code, tolerance, unjudged, regions, picture["white"])
        ok = worst == 0 and (not plain or mismatched < MISMATCHES)
        print(f"frame {number} (picture {picture['name']}, {len(picture['layers'])} layers): levels outside the "
              f"bounds by {worst}, {mismatched:.4%} of pixels off numpy's dither{'' if ok else ' (refused)'}")
        if not ok:
            failures.append(f"frame {number}: outside by {worst}, {mismatched:.4%} off the dither")
    print(f"{checked} frames checked against {len(pictures)} pictures, {len(failures)} differ")
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1]))
