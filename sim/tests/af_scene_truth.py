#!/usr/bin/python3
"""The focus scene against scipy: the curve the AF statistics see.

    af_scene_truth.py TOOL

For the scene focus P = 40, 170 and 230 and lens positions L over the
range: the bars the simulated sensor paints (1 + 0.5 sin(2 pi x / 8),
blurred along the row by a Gaussian of sigma = 0.04 |L - P|, at most 8,
the edges mirrored) equal scipy.ndimage.gaussian_filter1d of the same
target within 1e-12. The horizontal gradient the statistics sum over an
AF window (the absolute differences of neighbouring quads' green, a quad
being two columns) is computed with numpy on scipy's profile over the
middle 90 % of a 640-pixel row: it peaks at L = P, falls on both sides
(below 80 % of its peak 24 steps away), and over the nine search positions 0, 32, ... 255 with P = 230 the
highest sample is at 224 with the one at 255 above the one at 192 (where
the focus curve's two-tap smoothing puts the peak at the scan's end).
"""
import math
import subprocess
import sys

import numpy as np
from scipy.ndimage import gaussian_filter1d

WIDTH, PERIOD, PER_STEP, MAX_SIGMA = 640, 8, 0.04, 8.0
failures = []


def check(ok, what):
    print(("ok: " if ok else "check failed: ") + what)
    if not ok:
        failures.append(what)


def painted(tool, p, lenses):
    out = subprocess.run([tool, str(WIDTH), str(p)] + [str(l) for l in lenses], capture_output=True, text=True,
                         check=True).stdout.split("\n")
    rows = [np.array([float(v) for v in line.split()]) for line in out if line.strip()]
    return [(r[0], r[1:]) for r in rows]


def reference(sigma):
    bars = 1.0 + 0.5 * np.sin(2 * np.pi * np.arange(WIDTH) / PERIOD)
    if not sigma > 0.01:
        return bars
    # The sensor's kernel reaches ceil(4 sigma) pixels; scipy's the same.
    return gaussian_filter1d(bars, sigma, mode="reflect", truncate=math.ceil(4 * sigma) / sigma)


def gradient(profile):
    lo, hi = WIDTH // 20, WIDTH - WIDTH // 20
    quads = (profile[lo:hi:2] + profile[lo + 1:hi:2]) / 2
    return float(np.abs(np.diff(quads)).sum())


def main():
    tool = sys.argv[1]
    for p in (40, 170, 230):
        lenses = sorted(set(list(range(0, 256, 8)) + [p, 255]))
        rows = painted(tool, p, lenses)
        check(len(rows) == len(lenses), f"P {p}: a profile for each of {len(lenses)} lens positions")
        worst = 0.0
        curve = []
        for l, (sigma, got) in zip(lenses, rows):
            want_sigma = min(PER_STEP * abs(l - p), MAX_SIGMA)
            worst = max(worst, abs(sigma - want_sigma))
            ref = reference(want_sigma)
            worst = max(worst, float(np.abs(got - ref).max()) if got.size == ref.size else math.inf)
            curve.append(gradient(ref))
        check(worst < 1e-12, f"P {p}: painted bars equal scipy's within {worst:.3g}")
        # Within a few steps of P the blur is below a pixel's hundredth
        # (no change), and from 200 steps away it stays at its cap.
        curve = np.array(curve)
        k = lenses.index(p)
        check(curve[k] >= curve.max() - 1e-9, f"P {p}: the gradient curve peaks at L = P ({curve[k]:.1f})")
        # (Far off, where the bars hold a hundredth of their contrast, the
        # mirrored edges' ripple is all that is left.)
        d = np.diff(curve)
        seen = curve >= 0.01 * curve[k]
        falls = all(d[i] >= -1e-9 for i in range(k) if seen[i]) and all(d[i] <= 1e-9 for i in range(k, len(d)) if seen[i + 1])
        check(falls, f"P {p}: it falls on both sides of P")
        far = [c for l, c in zip(lenses, curve) if abs(l - p) >= 24]
        check(max(far) < 0.8 * curve[k], f"P {p}: 24 steps away it holds {max(far) / curve[k]:.2f} of its peak at most")
    nine = [0, 32, 64, 96, 128, 160, 192, 224, 255]
    g = {l: gradient(reference(min(PER_STEP * abs(l - 230), MAX_SIGMA))) for l in nine}
    check(max(g, key=g.get) == 224 and g[255] > g[192],
          f"P 230 over the nine positions: top at 224, 255 ({g[255]:.1f}) above 192 ({g[192]:.1f})")
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
