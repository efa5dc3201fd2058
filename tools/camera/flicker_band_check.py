#!/usr/bin/env python3
"""Host-side oracle of the flicker bands the exposure filter's detector
reads: numpy takes the luma row sums (a byte a row, the misc area's start:
offset at 16272, row count at 170) of the exposure inputs the test build
dumped (DIR/algo2ae-N.bin) and, for each pair of consecutive frames FIRST
to LAST, fits their difference with a sinusoid of 500 rows (a 100 Hz light
period at 20 us lines, a 50 Hz source) and one of 416.67 rows (120 Hz, a
60 Hz source), each with an offset, by least squares.

  flicker_band_check.py DIR FIRST LAST 50   every pair's difference is a
      50 Hz band: at least MIN_CODES of amplitude, and the 500-row fit
      leaves under half the 416.67-row fit's residual;
  flicker_band_check.py DIR FIRST LAST none no pair moves by a band of
      MIN_CODES or more at either period.
"""
import struct
import sys

import numpy as np

MIN_CODES = 5.0
PERIODS = {50: 500.0, 60: 1e6 / 120 / 20}


def row_sums(path):
    with open(path, "rb") as f:
        b = f.read()
    at = struct.unpack_from("<I", b, 16272)[0]
    n = struct.unpack_from("<H", b, 170)[0]
    if n == 0 or at + n > len(b):
        raise SystemExit(f"{path}: no row sums ({n} rows at {at} of {len(b)} bytes)")
    return np.frombuffer(b[at:at + n], dtype=np.uint8).astype(float)


def fit(d, period):
    y = np.arange(d.size, dtype=float)
    a = np.stack([np.cos(2 * np.pi * y / period), np.sin(2 * np.pi * y / period), np.ones_like(y)], 1)
    c = np.linalg.lstsq(a, d, rcond=None)[0]
    r = d - a @ c
    return float(np.hypot(c[0], c[1])), float((r ** 2).mean())


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("50", "none"):
        raise SystemExit(__doc__)
    where, first, last, expect = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    bad = 0
    for n in range(first, last):
        a = row_sums(f"{where}/algo2ae-{n:06d}.bin")
        b = row_sums(f"{where}/algo2ae-{n + 1:06d}.bin")
        d = b - a
        amp50, res50 = fit(d, PERIODS[50])
        amp60, res60 = fit(d, PERIODS[60])
        if expect == "50":
            ok = amp50 >= MIN_CODES and res50 * 2 < res60
        else:
            ok = amp50 < MIN_CODES and amp60 < MIN_CODES
        print(f"frames {n}-{n + 1}: 100 Hz band {amp50:.1f} codes (residual {res50:.2f}), "
              f"120 Hz band {amp60:.1f} codes (residual {res60:.2f}){'' if ok else ': WRONG'}")
        bad += not ok
    if bad:
        raise SystemExit(f"{bad} frame pairs not as expected ({expect})")


if __name__ == "__main__":
    main()
