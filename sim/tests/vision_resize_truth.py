"""The vision statistics block's picture against numpy and OpenCV: a GRBG
frame is reduced by whole ratios to the resizer's source (numpy: each
source pixel the luma-weighted mean of its block's sites), then boxed from
the window to the vision picture by the programmed steps; OpenCV's
INTER_AREA resize of the same window onto the same size must agree within
one code of the sensor's depth (the 16.16 steps the block is given are
rounded, which moves its last boxes by a few thousandths of a pixel). The factors are those the vision resize programs for the cases
of a 4000 x 3000 frame (J = K = 2, source a quarter), an 800 x 3000 one
(J = K = 1) and a crop with an offset."""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

FAILS = []


def check(name, ok, detail=""):
    print(f"{name}: {'ok' if ok else 'WRONG'} {detail}")
    if not ok:
        FAILS.append(name)


def frame(w, h, bits):
    yy, xx = np.mgrid[0:h, 0:w]
    top = (1 << bits) - 1
    grey = 0.5 + 0.3 * np.sin(xx / 37.0) * np.cos(yy / 23.0) + 0.1 * np.sin((xx + yy) / 5.0)
    rng = np.random.default_rng(7)
    # Sites of their own level: the weights must matter.
    site = np.where((yy & 1) == 0, np.where((xx & 1) == 0, 1.0, 0.8), np.where((xx & 1) == 0, 0.6, 1.0))
    return np.clip(grey * site * top + rng.normal(0, 2, (h, w)), 0, top).astype(np.uint16)


def source(raw, sw, sh, luma):
    h, w = raw.shape
    rx, ry = max(1, w // sw), max(1, h // sh)
    r, g, b = luma
    yy, xx = np.mgrid[0:h, 0:w]
    weight = np.where((yy & 1) == 0, np.where((xx & 1) == 0, g / 2, r), np.where((xx & 1) == 0, b, g / 2))
    if r == g == b == 0:
        weight = np.ones_like(weight, dtype=np.float64)
    weight = weight[: sh * ry, : sw * rx].astype(np.float64)
    v = raw[: sh * ry, : sw * rx].astype(np.float64)
    num = (v * weight).reshape(sh, ry, sw, rx).sum(axis=(1, 3))
    den = weight.reshape(sh, ry, sw, rx).sum(axis=(1, 3))
    return num / den


def run(tool, tmp, name, w, h, sw, sh, window, ow, oh, luma=(4, 8, 4), bits=10, fmt=3):
    x0, y0, cw, ch = window
    raw = frame(w, h, bits)
    path, out = os.path.join(tmp, "frame.bin"), os.path.join(tmp, "out.bin")
    raw.astype("<u2").tofile(path)
    step_x, step_y = round(cw / ow * 65536), round(ch / oh * 65536)
    word = luma[0] | luma[1] << 8 | luma[2] << 16
    args = [tool, path, w, h, bits, sw, sh, x0 * 8, y0 * 8, step_x, step_y, ow, oh, word, fmt, out]
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if r.returncode:
        check(name, False, r.stderr.strip())
        return
    got = np.fromfile(out, "<u2").reshape(oh, ow).astype(np.int64)
    src = source(raw, sw, sh, luma)
    want = cv2.resize(src[y0:y0 + ch, x0:x0 + cw].astype(np.float32), (ow, oh), interpolation=cv2.INTER_AREA)
    depth = 8 + 2 * fmt if fmt <= 4 else 16
    want = np.floor(want.astype(np.float64) * 2.0 ** (depth - bits) + 0.5).astype(np.int64)
    d = int(np.abs(got - want).max())
    one = 2 ** max(0, depth - bits)  # a sensor code at the picture's depth
    check(name, d <= one, f"(within {d} codes of {depth} bits, one sensor code {one}; mean {got.mean():.1f})")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        run(tool, tmp, "4000 x 3000 to 216 x 256, J = K = 2", 4000, 3000, 1000, 750, (0, 0, 1000, 750), 216, 256)
        run(tool, tmp, "800 x 3000 to 216 x 256, J = K = 1", 800, 3000, 400, 1500, (0, 0, 400, 1500), 216, 256)
        run(tool, tmp, "crop (1000, 752) 2000 x 1500, 16 bits", 4000, 3000, 1000, 750, (250, 188, 500, 375), 216, 256,
            fmt=4)
        run(tool, tmp, "registration weights 3, 12, 1, half size", 640, 480, 320, 240, (0, 0, 320, 240), 320, 240,
            luma=(3, 12, 1), fmt=4)
    sys.exit(1 if FAILS else 0)


if __name__ == "__main__":
    main()
