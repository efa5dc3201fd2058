#!/usr/bin/env python3
"""The lens-shading check of a session's pictures (DIR/frame-N-poolP.bin,
4:2:0, W x H): the luma above black (Y' - 16: the back end's curve is
linear) of the four corner 32 x 32 patches against the centre's.

    lsc_check.py DIR W H DEGREES corrected [FIRST]
        from the FIRST-th picture on (default 3) each corner within 2 % of
        the centre
    lsc_check.py DIR W H DEGREES uncorrected
        every picture's corners darker by numpy's cos^4 of the lens's field
        angle (DEGREES at the frame's corners): each corner over the centre
        within 2 % of the patch's mean cos^4 over the centre's
    lsc_check.py DIR W H DEGREES half [FIRST]
        the grid at half strength (each gain halfway to 1.0): from the
        FIRST-th picture on each corner over the centre within 2 % of
        (1 + cos^4) / 2 over the centre's

Exit 1 on a picture that fails, or when there are no pictures."""
import glob
import re
import sys

import numpy as np

PATCH, TOLERANCE = 32, 0.02


def falloff(w, h, degrees):
    y, x = np.mgrid[0:h, 0:w]
    r = np.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2) / np.hypot(w / 2, h / 2)
    return np.cos(np.arctan(r * np.tan(np.radians(degrees)))) ** 4


def patches(w, h):
    c = ((h - PATCH) // 2, (w - PATCH) // 2)
    return c, {"top left": (0, 0), "top right": (0, w - PATCH), "bottom left": (h - PATCH, 0),
               "bottom right": (h - PATCH, w - PATCH)}


def mean(a, at):
    y, x = at
    return float(a[y:y + PATCH, x:x + PATCH].mean())


def main(d, w, h, degrees, mode, first=3):
    pictures = sorted(glob.glob(f"{d}/frame-*-pool*.bin"), key=lambda p: int(re.search(r"frame-(\d+)", p).group(1)))
    fall = falloff(w, h, degrees)
    centre, corners = patches(w, h)
    failed = checked = 0
    for n, path in enumerate(pictures, 1):
        if mode != "uncorrected" and n < first:
            continue
        luma = np.fromfile(path, np.uint8)[:w * h].reshape(h, w).astype(np.float64) - 16
        mid = mean(luma, centre)
        faults = []
        for name, at in corners.items():
            got = mean(luma, at) / mid if mid > 0 else 0
            if mode == "corrected":
                want = 1.0
            elif mode == "half":
                want = (1 + mean(fall, at)) / (1 + mean(fall, centre))
            else:
                want = mean(fall, at) / mean(fall, centre)
            if abs(got - want) > TOLERANCE * want:
                faults.append(f"{name} {got:.4f} of the centre, not {want:.4f}")
        checked += 1
        failed += bool(faults)
        print(f"{path}: centre {mid:.1f}: " + ("; ".join(faults) if faults else f"corners as {mode}"))
    print(f"lens shading: {checked} pictures checked, {failed} wrong")
    return 0 if checked and not failed else 1


if __name__ == "__main__":
    a = sys.argv[1:]
    if len(a) not in (5, 6) or a[4] not in ("corrected", "uncorrected", "half"):
        sys.exit(__doc__)
    sys.exit(main(a[0], int(a[1]), int(a[2]), float(a[3]), a[4], *(int(v) for v in a[5:])))
