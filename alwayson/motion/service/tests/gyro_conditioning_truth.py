#!/usr/bin/python3
"""The gyroscope conditioner against scipy.signal.lfilter.

The conditioner low-passes with a first-order filter of time constant
0.016 s at its nominal step (alpha = 1 - exp(-step / 0.016); the first
three samples are averaged, as every smoother of the library starts) and
keeps every n-th output, n = 0.02 s over the step. Seeded rates (a few
tones and noise) go through the firmware's filtering (the tool given as
argument) at 200 Hz, 1 kHz and 100 Hz, and every output must match
lfilter's over the same samples; past 28,571 µs the samples pass
unfiltered, every one.
"""
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

TAU, OUTPUT_STEP = 0.016, 0.02


def rates(n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    tones = sum(np.sin(2 * np.pi * f * t / n + p)[:, None] * a
                for f, p, a in [(3, 0.2, 20), (17, 1.0, 5), (60, 2.0, 2)])
    return tones * np.array([1.0, -0.5, 0.25]) + rng.normal(0, 1.0, (n, 3))


def firmware(tool, period, step_us, x):
    lines = ["period %d" % period]
    lines += ["%d %.9g %.9g %.9g" % (1000 + i * step_us, *v) for i, v in enumerate(x)]
    out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    return np.array([[float(f) for f in line.split()] for line in out.stdout.splitlines() if line])


def expected(step_us, x):
    step = step_us * 1e-6
    if step_us > 28571:
        return np.arange(len(x)), x
    alpha = np.float32(1) - np.exp(np.float32(-step / TAU), dtype=np.float32)
    start = np.array([x[:k + 1].mean(axis=0) for k in range(3)])
    rest, _ = lfilter([alpha], [1, -(1 - alpha)], x[3:], axis=0, zi=[(1 - alpha) * start[2]])
    y = np.vstack([start, rest])
    every = max(1, int(OUTPUT_STEP / step + 0.5))
    keep = np.arange(every - 1, len(x), every)
    return keep, y[keep]


def main(tool):
    failed = False
    for what, step_us, seed in [("200 Hz", 5000, 1), ("1 kHz", 1000, 2), ("100 Hz", 10000, 3),
                                ("25 Hz, unfiltered", 40000, 4)]:
        x = rates(2000, seed).astype(np.float32).astype(np.float64)
        got = firmware(tool, step_us, step_us, x)
        keep, want = expected(step_us, x)
        same_times = len(got) == len(keep) and np.all(got[:, 0] == 1000 + keep * step_us)
        worst = np.abs(got[:, 1:] - want).max() if same_times else np.inf
        good = same_times and worst <= 1e-3
        print("%s: %s (%d outputs, largest difference %.2e deg/s)" % (what, "ok" if good else "FAILED", len(got), worst))
        failed |= not good
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
