"""Labelled 5.12 s windows of generated 100 Hz accelerometer motion (g, the
down direction in device axes: a device lying flat reads (0, 0, -1)).

Each class is a small physical story, with every parameter drawn per
window from a seeded generator and the device held at a random attitude
(scipy's rotations): still at a tilt; walking and running at a cadence
with a vertical bounce and its harmonics, a sway at half the cadence and
a forward push; a vehicle's engine and road vibration with slow bumps,
the device stowed or held on the arm (a slow swing of its attitude);
cycling's pedalling with road vibration. The samples feed the firmware's
own feature code (mtq_features_tool).
"""
import numpy as np
from scipy.signal import lfilter
from scipy.spatial.transform import Rotation

RATE = 100.0
SAMPLES = 512
DOWN = np.array([0.0, 0.0, -1.0])

# Class name -> the motion type code it trains.
CODES = {"still": 0xC, "walking": 0x10, "running": 0x20, "vehicle": 0x81000, "vehicle-arm": 0x71000,
         "cycling": 0x20080}


def _attitude(rng, tilt_deg=60):
    # A random heading and a tilt of up to `tilt_deg` from flat.
    axis = rng.normal(size=3)
    axis[2] = 0
    axis /= np.linalg.norm(axis)
    tilt = Rotation.from_rotvec(axis * np.radians(rng.uniform(0, tilt_deg)))
    return Rotation.from_euler("z", rng.uniform(0, 360), degrees=True) * tilt


def _band_noise(rng, lo, hi, sigma, n):
    # White noise through a crude band-pass: difference of two one-pole low-passes.
    w = rng.normal(0, 1, n + 200)
    a_hi = np.exp(-2 * np.pi * hi / RATE)
    a_lo = np.exp(-2 * np.pi * lo / RATE)
    y = lfilter([1 - a_hi], [1, -a_hi], w) - lfilter([1 - a_lo], [1, -a_lo], w)
    y = y[200:]
    return sigma * y / (np.std(y) + 1e-12)


def _gait(rng, t, cadence, bounce, harmonics, sway, push):
    phase = rng.uniform(0, 2 * np.pi)
    w = 2 * np.pi * cadence
    vertical = bounce * (np.sin(w * t + phase) + harmonics * np.sin(2 * w * t + 2 * phase + 0.7)
                         + 0.5 * harmonics * np.sin(3 * w * t + 3 * phase + 1.3))
    lateral = sway * np.sin(w / 2 * t + phase / 2)
    forward = push * np.sin(w * t + phase + 1.1)
    return np.stack([forward, lateral, vertical], axis=1)


def window(kind, rng):
    t = np.arange(SAMPLES) / RATE
    user = np.zeros((SAMPLES, 3))  # acceleration in the reference frame, g
    attitude = [_attitude(rng)] * SAMPLES
    if kind == "still":
        attitude = [_attitude(rng, 80)] * SAMPLES
    elif kind == "walking":
        user = _gait(rng, t, rng.uniform(1.6, 2.1), rng.uniform(0.15, 0.35), rng.uniform(0.2, 0.5),
                     rng.uniform(0.04, 0.1), rng.uniform(0.05, 0.15))
    elif kind == "running":
        user = _gait(rng, t, rng.uniform(2.4, 3.4), rng.uniform(0.45, 1.3), rng.uniform(0.2, 0.8),
                     rng.uniform(0.1, 0.25), rng.uniform(0.15, 0.35))
    elif kind in ("vehicle", "vehicle-arm"):
        for axis, sigma in ((0, 0.02), (1, 0.015), (2, 0.04)):
            user[:, axis] = (_band_noise(rng, 8, 30, sigma * rng.uniform(0.6, 1.6), SAMPLES)
                             + _band_noise(rng, 0.3, 2.0, 0.02 * rng.uniform(0.5, 1.5), SAMPLES))
        if kind == "vehicle-arm":
            base = _attitude(rng)
            swing = rng.normal(size=3)
            swing /= np.linalg.norm(swing)
            amplitude = np.radians(rng.uniform(4, 12))
            f = rng.uniform(0.15, 0.5)
            attitude = [base * Rotation.from_rotvec(swing * amplitude * np.sin(2 * np.pi * f * s)) for s in t]
    elif kind == "cycling":
        cadence = rng.uniform(1.0, 1.5)
        user = _gait(rng, t, cadence, rng.uniform(0.03, 0.08), 0.3, rng.uniform(0.08, 0.2), rng.uniform(0.02, 0.06))
        for axis in range(3):
            user[:, axis] += _band_noise(rng, 10, 35, 0.03 * rng.uniform(0.5, 1.5), SAMPLES)
    else:
        raise ValueError(kind)
    samples = np.empty((SAMPLES, 3))
    for i in range(SAMPLES):
        # The accelerometer reads gravity's direction less the user's
        # acceleration, both in device axes.
        samples[i] = attitude[i].inv().apply(DOWN - user[i])
    samples += rng.normal(0, 0.004, samples.shape)
    return np.clip(samples, -8, 8)


def windows(kinds, per_kind, seed):
    rng = np.random.default_rng(seed)
    out = []
    for kind in kinds:
        for _ in range(per_kind):
            out.append((kind, window(kind, rng)))
    return out


def tool_input(batch):
    lines = []
    for _, w in batch:
        lines.append("w")
        lines.extend("%.7g %.7g %.7g" % tuple(s) for s in w)
    return "\n".join(lines) + "\n"
