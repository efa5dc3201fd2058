#!/usr/bin/env python3
"""Where the exposure settles over scene brightnesses, from the sessions'
dumps (--dump-frames: DIR/frame-N-pool137.bin, the 640x480 NV12 picture;
DIR/frame-N-raw.bin, the raw frame, 14-bit pixels four in seven bytes,
GRBG).

The weighted metering (the exposure's start mode) holds one target, the
exposure's 200 (a 10-bit luma: the pseudo-Y weights 1024, 2560 and 512
over 1024 make a grey's luma four times its 8-bit level), at every lux.
The last picture of each session is read:
- REFERENCE's raw green (its black of 64 10-bit codes taken off) is that
  target within the exposure's stable range (8 of 200): its exposure is
  long enough that nothing is held back for highlights;
- every session's picture has the mean luma of REFERENCE's within
  TOLERANCE codes: a brighter scene settles where a darker one does,
  what the exposure held back for highlights given back.

    ae_levels.py REFERENCE DIR... [--tolerance T]

Prints one line a session and "ae levels: N passed, M failed"."""
import glob
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import back_end_model  # noqa: E402

W, H, BITS = 640, 480, 14
TARGET, STABLE, BLACK = 200, 8, 64


def last(d, kind):
    files = glob.glob(os.path.join(d, f"frame-*-{kind}.bin"))
    return max(files, key=lambda p: int(re.search(r"frame-(\d+)-", p).group(1))) if files else None


def luma(path):
    data = np.fromfile(path, np.uint8)
    return data[:W * H].astype(np.float64).mean() if data.size >= W * H * 3 // 2 else None


def green(path):
    raw = open(path, "rb").read()
    codes = back_end_model.unpack(raw, W, H, BITS, len(raw) // H) >> (BITS - 10)
    return np.concatenate([codes[0::2, 0::2].ravel(), codes[1::2, 1::2].ravel()]).mean() - BLACK


def main():
    args = sys.argv[1:]
    tolerance = 3.0
    if "--tolerance" in args:
        k = args.index("--tolerance")
        tolerance = float(args[k + 1])
        del args[k:k + 2]
    if len(args) < 2:
        print(__doc__)
        return 2
    reference, dirs = args[0], args[1:]
    passed = failed = 0
    ref_picture, ref_raw = last(reference, "pool137"), last(reference, "raw")
    ref = luma(ref_picture) if ref_picture else None
    g = green(ref_raw) if ref_raw else None
    if ref is None or g is None or abs(g - TARGET) > STABLE:
        print(f"{reference}: raw green {g} above black, picture luma {ref}: not the target {TARGET} +- {STABLE}")
        failed += 1
    else:
        print(f"{reference}: raw green {g:.1f} above black (target {TARGET}), picture luma {ref:.1f}")
        passed += 1
    for d in dirs:
        p = last(d, "pool137")
        y = luma(p) if p else None
        ok = y is not None and ref is not None and abs(y - ref) <= tolerance
        print(f"{d}: picture luma {y if y is None else round(y, 1)}" + ("" if ok else f": not {ref} +- {tolerance}"))
        passed, failed = passed + ok, failed + (not ok)
    print(f"ae levels: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
