#!/usr/bin/python3
"""The compass calibration's sphere fit against the truth and scipy.

A device is turned through many directions in a field of known strength
with a known hard-iron offset (scipy's rotations give the field in device
axes), with seeded noise; the firmware's fit (the tool given as argument)
must find the offset within 1 µT of the truth and of an independent
least-squares fit of the same samples (scipy.optimize.least_squares on the
radial residuals), and the radius within 1 µT of the field's strength.
"""
import subprocess
import sys

import numpy as np
from scipy.optimize import least_squares
from scipy.spatial.transform import Rotation

FIELD = np.array([20.0, 0.0, -40.0])  # µT, the scenario's reference field


def samples(offset, count, seed, noise=0.3, spread=np.pi):
    """The field seen from `count` attitudes whose turn from upright is at most `spread`."""
    rng = np.random.default_rng(seed)
    out = []
    while len(out) < count:
        r = Rotation.random(random_state=rng)
        if r.magnitude() > spread:
            continue
        out.append(r.inv().apply(FIELD) + offset + rng.normal(0, noise, 3))
    return np.array(out)


def firmware_fit(tool, points):
    text = "\n".join("%.9g %.9g %.9g" % tuple(p) for p in points) + "\n"
    out = subprocess.run([tool], input=text, capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]) == 1, np.array([float(v) for v in out[1:4]]), float(out[4])


def scipy_fit(points):
    start = points.mean(axis=0)
    residual = lambda p: np.linalg.norm(points - p[:3], axis=1) - p[3]
    r0 = np.linalg.norm(points - start, axis=1).mean()
    return least_squares(residual, np.append(start, r0)).x


def main(tool):
    strength = np.linalg.norm(FIELD)
    cases = [
        ("turned every way", np.array([10.0, -20.0, 30.0]), 200, 1, np.pi),
        ("a far offset, few samples", np.array([-150.0, 80.0, 40.0]), 40, 2, np.pi),
        ("turned within 100 degrees", np.array([25.0, 35.0, -15.0]), 150, 3, np.radians(100)),
    ]
    failed = False
    for what, offset, count, seed, spread in cases:
        points = samples(offset, count, seed, spread=spread)
        ok, centre, radius = firmware_fit(tool, points)
        reference = scipy_fit(points)
        to_truth = np.abs(centre - offset).max()
        to_scipy = np.abs(centre - reference[:3]).max()
        good = ok and to_truth <= 1.0 and to_scipy <= 1.0 and abs(radius - strength) <= 1.0
        print("%s: %s (offset off by %.3f µT, %.3f from scipy; radius %.2f of %.2f)"
              % (what, "ok" if good else "FAILED", to_truth, to_scipy, radius, strength))
        failed |= not good
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
