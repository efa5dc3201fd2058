"""The computer-vision pipe's crop, scale and YCbCr to RGB against OpenCV.

A synthetic 4:2:0 picture (smooth luma and chroma, bright discs, a little
noise) goes through the simulated pipe with the detection filter's
conversion (Cb and Cr centred, the s4.12 BT.601 full-range matrix) and
through OpenCV: each plane's window bilinearly resampled (cv2.resize with
the pipe's own 2.14 step as its factor, so both place the same samples;
cv2.warpAffine for a crop starting at a fractional phase), then
cv2.cvtColor(COLOR_YCrCb2RGB), all in float over codes / 256 (Cb and Cr
centred at 0.5 exactly, as the pipe's 16-bit samples are). Every colour of
every pixel must agree within 2 codes, and on average within 0.5: the
4.12 coefficients differ from OpenCV's (1.7786 against 1.773 for B's Cb,
up to 0.7 of a code at full chroma), the pipe interpolates with 1/32768
weights and rounds once to 8 bits where OpenCV rounds its float result.
Cases: the detector input of a 4:3 frame (level 1008 x 756 to 608 x 448,
step 27,648, and the 11 columns placed past the level's edge holding its last), of a
16:9 frame (960 x 540, step 25,869), a tracking crop (an origin, phases
and an enlargement) and a ten-bit picture."""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

MATRIX = [4096, 0, 5743, 4096, -1410, -2925, 4096, 7285, 0]
FAILS = []


def check(name, ok, detail=""):
    print(f"{name}: {'ok' if ok else 'WRONG'} {detail}")
    if not ok:
        FAILS.append(name)


def planes(w, h, top):
    rng = np.random.default_rng(11)
    yy, xx = np.mgrid[0:h, 0:w]
    y = 0.2 + 0.5 * xx / w + 0.2 * np.sin(yy / 17.0) * np.cos(xx / 29.0)
    for cx, cy, r in ((0.3, 0.4, 0.08), (0.7, 0.6, 0.05)):
        y = np.where((xx - cx * w) ** 2 + (yy - cy * h) ** 2 <= (r * w) ** 2, 0.92, y)
    y = np.clip(y * top + rng.normal(0, top / 400, (h, w)), 0, top)
    ch, cw = (h + 1) // 2, w // 2
    cy_, cx_ = np.mgrid[0:ch, 0:cw]
    cb = np.clip((0.5 + 0.22 * np.sin(cx_ / 23.0 + cy_ / 31.0)) * top, 0, top)
    cr = np.clip((0.5 - 0.25 * np.cos(cy_ / 19.0) * (cx_ / cw - 0.4)) * top, 0, top)
    return np.rint(y).astype(np.uint16), np.rint(cb).astype(np.uint16), np.rint(cr).astype(np.uint16)


def resample(plane, x0, y0, cw, ch, ow, oh, phase_x, phase_y, step_x, step_y):
    """OpenCV's bilinear resampling of a window at the pipe's places:
    phase / 16 + (i + 0.5) step - 0.5 in the window's pixels. Without a
    phase, cv2.resize by the step's own factor (exact places), which covers
    only the outputs whose place lies inside the window; with one,
    cv2.warpAffine (places in 1/32 pixel), over all outputs."""
    win = np.ascontiguousarray(plane[y0:y0 + ch, x0:x0 + cw]).astype(np.float32)
    sx, sy = step_x / 16384.0, step_y / 16384.0
    if phase_x == 0 and phase_y == 0:
        big = cv2.resize(win, (0, 0), fx=1 / sx, fy=1 / sy, interpolation=cv2.INTER_LINEAR)
        return big[:oh, :ow]
    m = np.array([[sx, 0, phase_x / 16 + 0.5 * sx - 0.5], [0, sy, phase_y / 16 + 0.5 * sy - 0.5]], np.float64)
    return cv2.warpAffine(win, m, (ow, oh), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                          borderMode=cv2.BORDER_REPLICATE)


def run(tool, tmp, name, w, h, window, ow, oh, phases, steps, bits=8):
    top = (1 << bits) - 1
    y, cb, cr = planes(w, h, top)
    chroma = np.stack([cb, cr], axis=2).reshape(cb.shape[0], -1)
    path, out = os.path.join(tmp, "planes.bin"), os.path.join(tmp, "out.bin")
    with open(path, "wb") as f:
        f.write(y.astype("<u2").tobytes())
        f.write(chroma.astype("<u2").tobytes())
    x0, y0, cw, ch = window
    fmt = 20 if bits == 8 else 21
    args = [tool, path, w, h, fmt, x0, y0, cw, ch, ow, oh, ",".join(map(str, phases)), ",".join(map(str, steps)),
            ",".join(map(str, MATRIX)), out]
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if r.returncode:
        check(name, False, r.stderr.strip())
        return
    words = np.fromfile(out, "<u4").reshape(oh, ow)
    got = np.stack([(words >> 16) & 255, (words >> 8) & 255, words & 255], axis=2).astype(np.int64)
    alpha_ok = bool(np.all((words >> 24) == 255))
    scale = 256.0 if bits == 8 else 1024.0  # codes -> 0..1 with the centre at 0.5
    ly = resample(y / scale, x0, y0, cw, ch, ow, oh, phases[0], phases[2], steps[0], steps[2])
    cwin = (x0 // 2, y0 // 2, max(1, cw // 2), max(1, (ch + 1) // 2))
    lcb = resample(cb / scale, *cwin, ow, oh, phases[1], phases[3], steps[1], steps[3])
    lcr = resample(cr / scale, *cwin, ow, oh, phases[1], phases[3], steps[1], steps[3])
    rows = min(ly.shape[0], lcb.shape[0])
    cols = min(ly.shape[1], lcb.shape[1])
    ycc = np.dstack([ly[:rows, :cols], lcr[:rows, :cols], lcb[:rows, :cols]]).astype(np.float32)
    want = np.clip(np.rint(cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB).astype(np.float64) * 256.0), 0, 255).astype(np.int64)
    d = np.abs(got[:rows, :cols] - want)
    # Outputs placed past the window's right edge hold its last column.
    held = cols >= ow or bool(np.all(got[:rows, cols:] == got[:rows, cols:cols + 1]))
    check(name, alpha_ok and held and int(d.max()) <= 2 and float(d.mean()) <= 0.5,
          f"({cols} x {rows} compared: max {int(d.max())} codes, mean {d.mean():.3f}; alpha "
          f"{'255' if alpha_ok else 'WRONG'}; {ow - cols} columns past the edge {'held' if held else 'WRONG'}; "
          f"mean RGB {got[:rows, :cols].reshape(-1, 3).mean(axis=0).round(1).tolist()})")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        # 4032 x 3024: level 1 (1008 x 756), s = 756 / 448, the pipe reads 1008 x 756.
        run(tool, tmp, "4:3 detector input, step 27648", 1008, 756, (0, 0, 1008, 756), 608, 448, (0, 0, 0, 0),
            (27648, 13824, 27648, 13824))
        # 1920 x 1080: level 0 (960 x 540), s = 960 / 608.
        run(tool, tmp, "16:9 detector input, step 25869", 960, 540, (0, 0, 960, 540), 608, 448, (0, 0, 0, 0),
            (25869, 12934, 25869, 12934))
        # A crop: the read window from (12, 150) of a 480 x 270 source (clear
        # of the discs' edges, where warpAffine's 1/32-pixel places would
        # show), phases 37 and 21 (1/16 pixel), enlarged to 128 x 128.
        run(tool, tmp, "crop with origin and phases", 480, 270, (12, 150, 244, 120), 128, 128, (37, 18, 21, 10),
            (12288, 6144, 12288, 6144))
        run(tool, tmp, "ten-bit detector input", 640, 480, (0, 0, 640, 480), 608, 448, (0, 0, 0, 0),
            (17246, 8623, 17554, 8777), bits=10)
    if FAILS:
        print("FAILED:", ", ".join(FAILS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
