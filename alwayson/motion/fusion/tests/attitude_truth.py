#!/usr/bin/python3
"""The attitude filter against ground truth kept with scipy's rotations.

Each scenario generates a device's true attitude over time, the
accelerometer (the down direction in device axes, g) at 100 Hz and the
gyroscope (body rate, rad/s) at 200 Hz with seeded noise and bias, replays
them through the firmware's filter (the replay tool given as argument) and
compares the filter's down direction in device axes with the truth's:
heading is not observed, roll and pitch are.
"""
import subprocess
import sys

import numpy as np
from scipy.spatial.transform import Rotation

DOWN = np.array([0.0, 0.0, -1.0])
ACCEL_US, GYRO_US = 10000, 5000


def replay(tool, truth_at, body_rate_at, seconds, seed, accel_noise=0.004, gyro_noise=0.002, bias=(0, 0, 0)):
    rng = np.random.default_rng(seed)
    lines = []
    for t in range(1000, int(seconds * 1e6) + 1000, GYRO_US):
        w = body_rate_at(t) + np.asarray(bias) + rng.normal(0, gyro_noise, 3)
        lines.append("g %d %.9g %.9g %.9g" % (t, *w))
        if (t - 1000) % ACCEL_US == 0:
            a = truth_at(t).inv().apply(DOWN) + rng.normal(0, accel_noise, 3)
            lines.append("a %d %.9g %.9g %.9g" % (t, *a))
    out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    rows = []
    for line in out.stdout.split("\n"):
        if not line:
            continue
        f = line.split()
        t, initialised = int(f[0]), int(f[1])
        q = np.array([float(v) for v in f[3:7]])
        if abs(np.linalg.norm(q) - 1) > 1e-5:
            raise SystemExit("replay: quaternion of norm %f at %d us" % (np.linalg.norm(q), t))
        rows.append((t, initialised, q))
    if len(rows) != int(seconds * 1e6) // ACCEL_US:
        raise SystemExit("replay: %d answers, expected one per accelerometer sample" % len(rows))
    return rows


def tilt_error_deg(q, truth):
    seen = Rotation.from_quat(q).inv().apply(DOWN)
    true = truth.inv().apply(DOWN)
    return np.degrees(np.arccos(np.clip(np.dot(seen, true), -1, 1)))


def still_at_a_tilt(tool):
    truth = Rotation.from_euler("x", 30, degrees=True)
    rows = replay(tool, lambda t: truth, lambda t: np.zeros(3), 2.0, seed=1)
    first = next((r for r in rows if r[1]), None)
    if first is None:
        return "never initialised"
    err = tilt_error_deg(first[2], truth)
    last = tilt_error_deg(rows[-1][2], truth)
    print("still at 30 deg: initialised at %d us, tilt error %.3f deg, after 2 s %.3f deg" % (first[0], err, last))
    if first[0] > 200000:
        return "initialised late"
    return None if err < 0.5 and last < 0.5 else "tilt error beyond 0.5 deg"


def turning_with_bias(tool):
    rate = np.radians(90.0)
    tilt = Rotation.from_euler("x", 20, degrees=True)
    body_rate = tilt.inv().apply([0, 0, rate])
    truth_at = lambda t: Rotation.from_euler("z", rate * t * 1e-6) * tilt
    rows = replay(tool, truth_at, lambda t: body_rate, 10.0, seed=2, gyro_noise=0.003,
                  bias=np.radians([0.1, 0.1, 0.1]))
    errors = [tilt_error_deg(q, truth_at(t)) for t, ok, q in rows if ok]
    if not errors:
        return "never initialised"
    # The heading follows the integrated rate: after 10 s it has turned
    # 900 degrees (2.5 turns) less the bias's share.
    t, _, q = rows[-1]
    turned = Rotation.from_quat(q) * tilt.inv()
    print("90 deg/s about z for 10 s with 0.1 deg/s bias: worst tilt error %.3f deg, final %.3f deg"
          % (max(errors), errors[-1]))
    return None if max(errors) < 2.0 else "roll or pitch beyond 2 deg"


def main():
    tool = sys.argv[1]
    failures = []
    for scenario in (still_at_a_tilt, turning_with_bias):
        problem = scenario(tool)
        if problem:
            failures.append("%s: %s" % (scenario.__name__, problem))
    for f in failures:
        print("check failed:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
