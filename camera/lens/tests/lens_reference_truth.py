#!/usr/bin/python3
"""The lens calibrations' reference pieces against numpy and crcmod.

The depth engine's 9 x 9 SVD, which the Vaskel calibrations use: its
singular values against numpy.linalg.svd's within 1e-5 relative, on random
matrices, rank-deficient ones (rank 1 to 8: the missing values near 0) and
a few of very different scales. The AF assist's check word: the CRC-16
with polynomial 0x1189 from 0xFFFF, not reflected, no final XOR, against
crcmod's, "abc" giving 0xCEC8. The plant identification's phase scan:
on step responses of second-order plants (resonance, Q, delay), the
frequency and magnitude of the bin nearest 90 degrees, by numpy's own
DFT of the normalised response's first difference.
"""
import subprocess
import sys

import crcmod
import numpy as np


def tool_svd(tool, a):
    n = a.shape[0]
    text = "%d\n" % n + "\n".join("%.17g" % v for v in a.flatten(order="F"))
    out = subprocess.run([tool, "svd"], input=text, capture_output=True, text=True, check=True).stdout.split()
    if out and out[0] == "fail":
        return None
    return np.array([float(v) for v in out])


def tool_crc(tool, data):
    out = subprocess.run([tool, "crc"], input=data.hex(), capture_output=True, text=True, check=True)
    return int(out.stdout)


def tool_scan(tool, f0, s, base, final):
    text = "%.9g %d %.9g %.9g\n" % (f0, len(s), base, final) + "\n".join("%.9g" % v for v in s)
    out = subprocess.run([tool, "scan"], input=text, capture_output=True, text=True, check=True).stdout.split()
    return None if out[0] == "none" else (float(out[0]), float(out[1]))


def step_response(f, q, delay, n=400, base=2000.0, step=25600.0):
    """Samples (Q8) of a plant at rest on base, stepped at sample 2."""
    w, z, t = 2 * np.pi * f, 0.5 / q, 1e-3
    k = np.arange(n) - 2 - delay
    wd = w * np.sqrt(1 - z * z)
    kt = np.maximum(k, 0) * t
    y = 1 - np.exp(-z * w * kt) * (np.cos(wd * kt) + z * w / wd * np.sin(wd * kt))
    y[k < 0] = 0
    return (base + step * y).astype(np.float32)


def reference_scan(f0, s, base, final):
    s = s.astype(np.float64)
    norm = 1 - (s / 256 - final / 256) / (base / 256 - final / 256)
    h = np.diff(norm)  # h[n-1] pairs with n = 1..len-1
    n = np.arange(1, len(s))
    k0 = int(np.float32(f0) * 2048 / 1000)
    bins = k0 - 50 + np.arange(101)
    x = np.array([np.sum(h * np.exp(-2j * np.pi * b * n / 2048)) for b in bins])
    miss = np.abs(np.abs(np.degrees(np.angle(x))) - 90)
    j = int(np.argmin(miss))
    if j >= 100:
        return None
    frac = -x[j].real / (x[j + 1].real - x[j].real)
    return ((k0 - 50 + frac * (j + 1) + (1 - frac) * j) * 1000 / 2048,
            abs(x[j]) * (1 - frac) + abs(x[j + 1]) * frac)


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(11)
    failures = []

    def check(ok, what):
        print(("ok: " if ok else "check failed: ") + what)
        if not ok:
            failures.append(what)

    def svd_case(a, what):
        ours = tool_svd(tool, a)
        want = np.linalg.svd(a, compute_uv=False)
        if ours is None or len(ours) != len(want):
            check(False, what + ": no decomposition")
            return
        scale = max(want[0], 1e-300)
        # Relative to each value, and to the largest for those near 0.
        err = np.abs(ours - want) / np.maximum(want, scale * 1e-9)
        check(bool(np.all(err < 1e-5) or np.max(np.abs(ours - want)) < 1e-12 * scale),
              "%s: singular values within 1e-5 (worst %.3g)" % (what, float(np.max(err))))

    for k in range(20):
        svd_case(rng.normal(0, 1, (9, 9)), "random 9x9 #%d" % k)
    for rank in range(1, 9):
        a = rng.normal(0, 1, (9, rank)) @ rng.normal(0, 1, (rank, 9))
        ours = tool_svd(tool, a)
        want = np.linalg.svd(a, compute_uv=False)
        ok = ours is not None and np.all(np.abs(ours[:rank] - want[:rank]) / want[:rank] < 1e-5) and \
            np.all(np.abs(ours[rank:]) < 1e-9 * want[0])
        check(bool(ok), "rank %d 9x9: the %d values within 1e-5, the rest near 0" % (rank, rank))
    for scale in (1e-6, 1e6):
        svd_case(rng.normal(0, scale, (9, 9)), "random 9x9 of scale %g" % scale)
    svd_case(np.diag(np.arange(9, 0, -1.0)), "diagonal 9..1")
    svd_case(np.zeros((9, 9)) + np.eye(9)[::-1], "anti-diagonal")
    svd_case(rng.normal(0, 1, (3, 3)), "random 3x3")

    crc16 = crcmod.mkCrcFun(0x11189, initCrc=0xFFFF, rev=False, xorOut=0)
    check(tool_crc(tool, b"abc") == 0xCEC8 == crc16(b"abc"), "CRC of \"abc\" is 0xCEC8")
    for n in (0, 1, 2, 3140, 3260, 4088):
        data = bytes(rng.integers(0, 256, n, dtype=np.uint8))
        check(tool_crc(tool, data) == crc16(data), "CRC of %d random bytes is crcmod's" % n)

    for f, q, delay in ((80, 5, 0), (70, 8, 0.5), (95, 3, 1), (60, 12, 0.3), (120, 2, 0)):
        s = step_response(f, q, delay)
        base, final = float(s[0]), float(np.float32(np.sum(s[-32:], dtype=np.float64) / 32))
        for f0 in (f, f * 1.1):
            want, ours = reference_scan(f0, s, base, final), tool_scan(tool, f0, s, base, final)
            ok = (want is None and ours is None) or (want is not None and ours is not None and
                                                     abs(ours[0] - want[0]) < 1e-3 * want[0] and
                                                     abs(ours[1] - want[1]) < 1e-3 * want[1])
            check(bool(ok), "phase scan of a %g Hz Q %g plant around %.1f Hz: %s, numpy %s" % (f, q, f0, ours, want))
    flat = np.full(400, 1000.0, dtype=np.float32)
    check(tool_scan(tool, 80, flat, 1000.0, 1000.0) is None, "phase scan of a flat response finds nothing")

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
