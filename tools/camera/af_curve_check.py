#!/usr/bin/python3
"""The focus curve the firmware sees against scipy and numpy.

    af_curve_check.py LOG P

LOG is the camera image's output of a one-shot focus on Kaltro's bars
(--scene B:T:fP): each frame's "lens: frame F position L" (the position
the simulated sensor painted it at) and its host metadata line with the
host AF section's weighted frame score ("af score S"). From the scan's
first frame (the first "af mode 1") on, every frame's score is set
against the curve the scene gives: the bars 1 + 0.5 sin(2 pi x / 8) of a
640-pixel row, blurred by scipy.ndimage.gaussian_filter with sigma =
0.04 |L - P| pixels (at most 8) along the rows, and numpy's gradient sum
over the AF window (the absolute differences of neighbouring two-column
quads over the row's middle 90 %). The scores must be that curve up to a
gain and an offset (the statistics' noise floor): a least-squares line
leaves no frame off by more than 6 % of the scores' range, and the
highest score is a frame's painted nearest P. Window 0's four focus
values ("af window 0 values V0 V1 V2 V3"), its four colour planes'
gradient sums with their low 16 bits dropped, must each follow the curve
of that plane's own sites (plane k the quad's k-th site in raster order:
the window's even columns for planes 0 and 2, odd ones for 1 and 3; the
bars are the same down the rows) within the value's own rounding (one
unit) and 6 % of its range, each top (of the frames tied there) at a
frame painted nearest P; planes 0 and 3, the mosaic's two greens (GRBG),
see the same light, so their curves' gains agree within 15 %.
"""
import math
import re
import sys

import numpy as np
from scipy.ndimage import gaussian_filter

WIDTH, ROWS, PERIOD, PER_STEP, MAX_SIGMA = 640, 8, 8, 0.04, 8.0
TOLERANCE = 0.06
GREEN_GAINS = 0.15


def gradient_sum(lens, focus, plane=None):
    sigma = min(PER_STEP * abs(lens - focus), MAX_SIGMA)
    bars = 1.0 + 0.5 * np.sin(2 * np.pi * np.arange(WIDTH) / PERIOD)
    target = np.tile(bars, (ROWS, 1))
    if sigma > 0.01:
        target = gaussian_filter(target, (0, sigma), mode="reflect", truncate=math.ceil(4 * sigma) / sigma)
    row = target[ROWS // 2]
    lo, hi = WIDTH // 20, WIDTH - WIDTH // 20
    quads = row[lo + (plane & 1):hi:2] if plane is not None else (row[lo:hi:2] + row[lo + 1:hi:2]) / 2
    return float(np.abs(np.diff(quads)).sum())


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    log = open(sys.argv[1]).read()
    focus = int(sys.argv[2])
    painted = {int(f): int(l) for f, l in re.findall(r"lens: frame (\d+) position (\d+)", log)}
    frames = re.findall(r"host metadata: frame (\d+),[^\n]*af mode (\d+)[^\n]*af score (\d+)", log)
    first = next((int(f) for f, mode, _ in frames if mode == "1"), None)
    if first is None:
        print("af curve: no frame of a scan")
        return 1
    points = [(painted[int(f)], int(s)) for f, _, s in frames if int(f) >= first and int(f) in painted]
    lenses = sorted({l for l, _ in points})
    if len(points) < 10 or len(lenses) < 4:
        print(f"af curve: {len(points)} frames at lens positions {lenses}: too few")
        return 1
    curve = {l: gradient_sum(l, focus) for l in lenses}
    model = np.array([curve[l] for l, _ in points])
    nearest = min(abs(l - focus) for l in lenses)

    def fit(values, slack, model=model):
        (offset, gain), *_ = np.linalg.lstsq(np.vstack([np.ones_like(model), model]).T, values, rcond=None)
        span = values.max() - values.min()
        off = np.abs(values - (offset + gain * model)).max()
        worst = float(max(off - slack, 0.0) / span) if span > 0 else math.inf
        # Rounded values may tie at the top: one of the tied frames must be
        # a frame painted nearest P.
        tops = [points[i][0] for i in np.flatnonzero(values == values.max())]
        top = min(tops, key=lambda l: abs(l - focus))
        return gain, offset, worst, top, gain > 0 and worst <= TOLERANCE and abs(top - focus) == nearest

    score = np.array([s for _, s in points], float)
    gain, offset, worst, top, ok = fit(score, 0.0)
    windows = {int(m[0]): [int(v) for v in m[1:]] for m in re.findall(
        r"host metadata: frame (\d+),[^\n]*af window 0 values (\d+) (\d+) (\d+) (\d+)", log)}
    wworst, wtop, wok, gains = 0.0, [], True, []
    if all(int(f) in windows for f, _, _ in frames if int(f) >= first and int(f) in painted):
        for k in range(4):
            values = np.array([windows[int(f)][k] for f, _, _ in frames if int(f) >= first and int(f) in painted],
                              float)
            curve_k = np.array([gradient_sum(l, focus, plane=k) for l, _ in points])
            gain_k, _, worst_k, top_k, ok_k = fit(values, 1.0, curve_k)
            wworst, wok = max(wworst, worst_k), wok and ok_k
            wtop.append(top_k)
            gains.append(gain_k)
        greens = abs(gains[0] - gains[3]) / max(abs(gains[0]), abs(gains[3]), 1e-12)
        wok = wok and greens <= GREEN_GAINS
    else:
        wworst, wtop, wok, greens = math.inf, None, False, math.inf
    print(f"af curve: {len(points)} frames at lens positions {lenses}, gain {gain:.4g}, offset {offset:.4g}, "
          f"worst {worst:.3f} of the range, the top at {top}; window 0's planes worst {wworst:.3f}, "
          f"their tops at {wtop}, the greens' gains {greens:.3f} apart: {'ok' if ok and wok else 'WRONG'}")
    return 0 if ok and wok else 1


if __name__ == "__main__":
    sys.exit(main())
