#!/usr/bin/python3
"""The WAV microphone's resampling against scipy.signal.resample_poly.

    wakrel_pcm_truth.py TOOL

A 440 Hz tone and seeded noise (below 5 kHz) written at 48000 Hz (python3-soundfile) and
played at 16000 Hz must match resample_poly(x, 1, 3) within 1 % of the
signal's RMS away from the edges; played at the file's own rate they come
back unchanged.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile
from scipy.signal import butter, resample_poly, sosfiltfilt

failures = []


def check(ok, what):
    print(("ok: " if ok else "check failed: ") + what)
    if not ok:
        failures.append(what)


def play(tool, x, file_rate, rate, count):
    with tempfile.NamedTemporaryFile(suffix=".wav", delete=False) as f:
        path = f.name
    try:
        soundfile.write(path, x, file_rate, subtype="PCM_16")
        out = subprocess.run([tool, path, str(rate), str(count)], capture_output=True, text=True, check=True)
    finally:
        os.unlink(path)
    return np.array([int(v) for v in out.stdout.split()], dtype=np.float64)


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(4)
    t = np.arange(48000) / 48000.0
    signals = {"tone": np.rint(12000 * np.sin(2 * np.pi * 440 * t)),
               # Kept below 5 kHz: the two resamplers' filters differ near the new Nyquist.
               "noise": np.rint(np.clip(sosfiltfilt(butter(8, 5000, fs=48000, output="sos"),
                                                    rng.normal(0, 3000, 48000)), -32768, 32767))}
    for name, x in signals.items():
        x16 = x.astype(np.int16)
        ours = play(tool, x16, 48000, 16000, 16000)
        want = resample_poly(x16.astype(np.float64), 1, 3)
        mid = slice(200, 15800)
        rms = np.sqrt(np.mean(want[mid] ** 2))
        err = np.sqrt(np.mean((ours[mid] - want[mid]) ** 2))
        check(len(ours) == 16000 and err < 0.01 * rms, "%s at 16000 Hz is scipy's resampling (%.4f of rms)" % (name, err / rms))
        same = play(tool, x16, 48000, 48000, 48000)
        check(np.array_equal(same, x16.astype(np.float64)), "%s at its own rate plays unchanged" % name)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
