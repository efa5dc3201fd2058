#!/usr/bin/python3
"""The decimator and spectra against numpy and scipy.

The half-band filter is the 41-tap symmetric filter of the taps given from
the centre outwards, run by scipy.signal.lfilter; the spectra are
2 |numpy.fft.rfft| / 32 of the 256 samples (the hub's real FFT gives
twice the transform), plain or with numpy's 256-point
Hamming window, bin 0 set to 0.
"""
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

CENTRE_TAPS = [0.5, 0.31654, 0, -0.10088, 0, 0.05526, 0, -0.034322, 0, 0.022012, 0, -0.013983, 0, 0.0085521, 0,
               -0.0048923, 0, 0.0025077, 0, -0.0010509, 0]


def run(tool, mode, x):
    out = subprocess.run([tool, mode], input="\n".join("%.9g" % v for v in x), capture_output=True, text=True,
                         check=True)
    return np.array([float(v) for v in out.stdout.split()])


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(7)
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "check failed: ") + what)
        if not ok:
            failures.append(what)

    taps = np.array([CENTRE_TAPS[abs(k - 20)] for k in range(41)])
    x = rng.normal(0, 1, 300).astype(np.float32)
    ours = run(tool, "halfband", x)
    want = lfilter(taps, [1.0], x.astype(np.float64))[40:]
    check(len(ours) == len(want) and np.max(np.abs(ours - want)) < 1e-5, "the half-band filter is scipy's lfilter")
    # The taps sum to 1 within their printed precision (0.99949).
    check(abs(taps.sum() - 1) < 1e-3 and np.allclose(run(tool, "halfband", np.full(60, 0.75)), 0.75 * taps.sum(),
                                                      atol=1e-6),
          "a constant passes the half-band filter unchanged (to the taps' sum)")
    batch = run(tool, "decimate", x[:96])
    want = [lfilter(taps, [1.0], x[:96].astype(np.float64))[n] for n in range(64, 96, 2)]
    check(np.max(np.abs(batch - want)) < 1e-5, "a batch keeps the even inputs' filtered values")
    early = run(tool, "decimate", x[:32])
    check(len(early) == 16 and np.array_equal(early.astype(np.float32), x[0:32:2]),
          "the first 40 inputs pass unfiltered")

    t = np.arange(256) / 50.0
    signal = (np.sin(2 * np.pi * 2.0 * t) + 0.3 * np.cos(2 * np.pi * 7.3 * t) + 0.2 * rng.normal(0, 1, 256) + 1.0)
    signal = signal.astype(np.float32)
    for mode, window in (("plain", np.ones(256)), ("windowed", np.hamming(256))):
        ours = run(tool, mode, signal)
        want = 2 * np.abs(np.fft.rfft(signal.astype(np.float64) * window))[:128] / 32
        want[0] = 0
        check(len(ours) == 128 and ours[0] == 0 and np.max(np.abs(ours - want)) < 1e-4 * max(1, want.max()),
              "the %s spectrum is 2 |numpy.fft.rfft| / 32" % mode)
    short = run(tool, "plain", signal[:100])
    want = 2 * np.abs(np.fft.rfft(np.concatenate([signal[:100], np.zeros(156)]).astype(np.float64)))[:128] / 32
    want[0] = 0
    check(np.max(np.abs(short - want)) < 1e-4, "a short ring is transformed with its missing samples zero")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
