#!/usr/bin/python3
"""The classifier chain on generated motion.

1. Features 0-3, 5 and 12 of the firmware (mtq_features_tool) against a
   numpy model written from their definitions: scipy's lfilter for the
   half-band decimator, numpy's FFT (twice the transform, as the hub's real
   FFT gives it) with numpy's Hamming window for the 50 Hz spectra.
2. The fitted table names held-out windows (a seed the fit never saw):
   still, walking, running and a vehicle, at least 90 % each.
"""
import collections
import os
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import motion_windows as mw  # noqa: E402

CENTRE_TAPS = [0.5, 0.31654, 0, -0.10088, 0, 0.05526, 0, -0.034322, 0, 0.022012, 0, -0.013983, 0, 0.0085521, 0,
               -0.0048923, 0, 0.0025077, 0, -0.0010509, 0]
TAPS = np.array([CENTRE_TAPS[abs(k - 20)] for k in range(41)])


def decimated(axis):
    filtered = lfilter(TAPS, [1.0], axis)
    out = np.array([axis[n] if n < 40 else filtered[n] for n in range(0, len(axis), 2)])
    return out[-256:]


def spectrum(v, window):
    s = 2 * np.abs(np.fft.rfft(v * window))[:128] / 32
    s[0] = 0
    return s


def model_features(w):
    x, y, z = (decimated(w[:, a].astype(np.float64)) for a in range(3))
    spec = [spectrum(v, np.hamming(256)) for v in (x, y, z)]
    total = spec[0] + spec[1] + spec[2]
    high = [s[36:128].sum() for s in spec]
    imax = max(range(3), key=lambda a: (high[a], a))
    imin = min(range(3), key=lambda a: (high[a], -a))
    f = {0: high[imax], 1: (spec[imax][36:127] - spec[imin][36:127]).sum(), 2: max(s[3:26].sum() for s in spec)}
    v = np.sqrt(x * x + y * y + z * z) / 8
    f[3] = np.abs(v - v.mean()).sum()
    band = total[3:128]
    m, d = band.mean(), band.std()
    above = band[band > m + d]
    f[5] = above.mean() / m if len(above) and m > 0 else 0.0
    theta = np.arctan2(np.hypot(x, y), -z)
    phi = np.arctan2(y, x)
    f[12] = (theta.std() + phi.std()) * 180 / np.pi
    return f


def main():
    tool = sys.argv[1]
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "check failed: ") + what)
        if not ok:
            failures.append(what)

    probe = mw.windows(["still", "walking", "running", "vehicle", "cycling"], 4, 5)
    out = subprocess.run([tool], input=mw.tool_input(probe), capture_output=True, text=True, check=True)
    rows = [[float(v) for v in line.split()] for line in out.stdout.splitlines()]
    check(len(rows) == len(probe) and all(len(r) == 25 for r in rows), "25 features for every window")
    worst = collections.defaultdict(float)
    for (kind, w), row in zip(probe, rows):
        for i, want in model_features(w).items():
            err = abs(row[i] - want) / max(1e-3, abs(want))
            worst[i] = max(worst[i], err)
    for i in sorted(worst):
        check(worst[i] < 2e-3, "feature %d matches the numpy model (worst relative error %.2g)" % (i, worst[i]))

    held_out = mw.windows(["still", "walking", "running", "vehicle"], 40, 424242)
    out = subprocess.run([tool, "classify"], input=mw.tool_input(held_out), capture_output=True, text=True,
                         check=True)
    decided = collections.defaultdict(collections.Counter)
    for (kind, _), line in zip(held_out, out.stdout.splitlines()):
        decided[kind][int(line.split()[-1], 16)] += 1
    vehicular = (0x81000, 0x71000)
    for kind in ("still", "walking", "running", "vehicle"):
        wanted = vehicular if kind == "vehicle" else (mw.CODES[kind],)
        right = sum(n for code, n in decided[kind].items() if code in wanted)
        shown = ", ".join("%x: %d" % (c, n) for c, n in sorted(decided[kind].items()))
        check(right >= 36, "held-out %s windows named %s in %d of 40 (%s)" %
              (kind, "/".join("%x" % c for c in wanted), right, shown))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
