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
DFT of the normalised response's first difference; the damping from the
first two overshoots, each refined by its parabola. The gel fit: the
reference model's zero-order-hold discretisation, its runs over the
measured step and the recursive least squares, here in numpy. The
stabiliser's plant identification: the frequency estimate from the first
overshoot and undershoot and the 41-bin scan of bins of 1000/4096 Hz
around it, by numpy's DFT, on steps of 50 um; both near the plant's own
resonance and Q.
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


def tool_gel(tool, f, q, s, base, final):
    text = "%.9g %.9g %d %.9g %.9g\n" % (f, q, len(s), base, final) + "\n".join("%.9g" % v for v in s)
    out = subprocess.run([tool, "gel"], input=text, capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), np.array([float(v) for v in out[1:]])


def tool_peaks(tool, s, final):
    text = "%d %.9g\n" % (len(s), final) + "\n".join("%.9g" % v for v in s)
    out = subprocess.run([tool, "peaks"], input=text, capture_output=True, text=True, check=True).stdout.split()
    return None if out[0] == "none" else tuple(float(v) for v in out)


def reference_peaks(s, final):
    w = s[:64].astype(np.float64)
    p1 = int(np.argmax(w))
    t = p1 + int(np.argmin(w[p1:]))
    p2 = t + int(np.argmax(w[t:]))
    if not (p1 > 0 and p2 > p1 and p2 + 1 < 64):
        return None

    def vertex(i):
        y0, y1, y2 = w[i - 1] / 256, w[i] / 256, w[i + 1] / 256
        a, b = (y0 + y2 - 2 * y1) / 2, (4 * y1 - y2 - 3 * y0) / 2
        return (4 * a * y0 - b * b) / (4 * a), i - b / (2 * a)

    (va, xa), (vb, xb) = vertex(p1), vertex(p2)
    dl = np.log((vb * 256 - final) / (va * 256 - final))
    return np.sqrt(dl * dl / (dl * dl + 4 * np.pi ** 2)), xa, xb


P0 = np.array([[-782.38717373725, 1557.406991565868, 1787.351548577735, 1554.778901775566],
               [4157.355251890671, -4642.883214258104, 2577.401305783334, -3288.133121884382],
               [2922.073295595544, 3491.293058687771, 24313.24681249162, 2060.460880196088],
               [4594.92426392903, 4339.932477575505, -1077.729804658318, -4681.671536225793]])


def reference_gel(f, q, s, base, final):
    w, z, t = 2 * np.pi * np.float32(f), 0.5 / np.float32(q), 0.001
    d, e = np.sqrt(1 - z * z), np.exp(-z * w * t)
    sn, cs = np.sin(w * d * t), np.cos(w * d * t)
    a = np.array([[e * (z * sn + d * cs) / d, e * sn / (d * w * t)], [-t * w * e * sn / d, e * (d * cs - z * sn) / d]])
    b = np.array([1 - a[0, 0], t * w * e * sn / d])
    n = len(s)
    qv, sv = np.zeros(n, np.float32), np.zeros(n + 2, np.float32)
    xu, xy, acc = np.zeros(2), np.zeros(2), np.float32(0)
    for i in range(n):
        u = 0.0 if i == 0 else 1.0
        y = (s[i] / 256.0 - base / 256.0) / (final / 256.0 - base / 256.0)
        qv[i] = np.float32(xy[0])
        acc = np.float32(acc + np.float32(xu[0] - y))
        sv[i + 2] = acc
        xu, xy = a @ xu + b * u, a @ xy + b * y
    p, theta = P0.copy(), np.zeros(4)
    for i in range(n - 1):
        phi = np.array([-qv[i - 1] if i > 0 else 0.0, sv[i + 2], sv[i + 1], sv[i]], dtype=np.float64)
        g = float(np.float32(np.float32(phi @ p @ phi) + np.float32(1.0)))
        p = p - (p @ np.outer(phi, phi)) @ p / g
        theta = theta + (p @ phi) * (qv[i] - phi @ theta)
    h, o, m, l_ = theta
    disc = m * m - 4 * o * l_
    if disc <= 0:
        return 1, np.zeros(4)
    r1, r2 = (np.sqrt(disc) - m) / (2 * o), (-m - np.sqrt(disc)) / (2 * o)
    lo, hi = min(r1, r2), max(r1, r2)
    fit = np.array([lo, hi, (h + lo) / (o * (lo - hi)), (h + hi) / (o * (hi - lo))])
    return (1 if abs(r1) > 1 or abs(r2) > 1 else 0), fit


def tool_vskscan(tool, y, y0, final):
    text = "%d %d %d\n" % (len(y), y0, final) + "\n".join("%d" % v for v in y)
    out = subprocess.run([tool, "vskscan"], input=text, capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), None if out[1] == "none" else (float(out[1]), float(out[2]))


def reference_vskscan(y, y0, final):
    """The estimate from the extremes' half period, then the scan."""
    y = np.asarray(y, dtype=np.float64)
    head = y[:64]
    p = int(np.argmax(head))
    t = p + int(np.argmin(head[p:]))
    if t == p:
        return 0.0, None

    def vertex(i):
        if i < 1 or i + 1 >= len(y) or y[i - 1] - 2 * y[i] + y[i + 1] == 0:
            return float(i), y[i]
        a, b, c = y[i - 1], y[i], y[i + 1]
        d = 0.5 * (a - c) / (a - 2 * b + c)
        return i + d, b - 0.25 * (a - c) * d

    (tp, vp), (tt, vt) = vertex(p), vertex(t)
    L = np.log(abs(vt - final) / abs(vp - final))
    zeta = np.sqrt(L * L / (L * L + np.pi ** 2))
    fe = 1 / (np.sqrt(1 - zeta ** 2) * 2 * (tt - tp) * 0.001) * 0.99618716373019 - 0.846553559990145
    den = y0 / 256 + 100
    g = (final / 256 + 100) / den - 1
    norm = 1 - (y / 256 + 100) / den
    h = np.diff(norm)[:len(y) - 2]
    n = np.arange(1, len(h) + 1)
    k0 = int(fe * 4096 / 1000)
    x = np.array([np.sum(h * np.exp(-2j * np.pi * k * n / 4096)) for k in k0 - 20 + np.arange(41)])
    best = int(np.argmax(np.abs(x.imag)))
    neg = x.real <= 0
    steps = range(best, 40) if neg[best] else range(best - 1, -1, -1)
    a = next((i for i in steps if neg[i] != neg[i + 1]), None)
    if a is None:
        return fe, None
    w = -x[a].real / (x[a + 1].real - x[a].real)
    return fe, ((k0 - 20 + a + w) * 1000 / 4096, ((1 - w) * abs(x[a]) + w * abs(x[a + 1])) / abs(g))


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
    for f, q, delay in ((80, 5, 0), (70, 8, 0.5), (95, 3, 0.2), (300, 6, 0), (450, 10, 0.3), (40, 2, 0)):
        s = step_response(f, q, delay)
        final = float(np.float32(np.sum(s[-32:], dtype=np.float64) / 32))
        want, ours = reference_peaks(s, final), tool_peaks(tool, s, final)
        ok = (want is None and ours is None) or (want is not None and ours is not None and
                                                 all(abs(a - b) <= 1e-4 * max(1.0, abs(b)) for a, b in zip(ours, want)))
        check(ok, "overshoots of a %g Hz Q %g step: %s, numpy %s" % (f, q, ours, want))
    for f, q, delay, fq in ((80, 5, 0, 80), (95, 3, 0, 90), (120, 2, 0, 110), (60, 12, 0.3, 60), (80, 2, 0, 80)):
        s = step_response(f, q, delay)[1:]
        base, final = float(s[0]), float(np.float32(np.sum(s[-32:], dtype=np.float64) / 32))
        want_r, want = reference_gel(fq, 5.0, s, base, final)
        ours_r, ours = tool_gel(tool, fq, 5.0, s, base, final)
        scale = max(1e-9, float(np.max(np.abs(want))))
        ok = ours_r == want_r and bool(np.all(np.abs(ours - want) <= 1e-3 * scale))
        check(ok, "gel fit of a %g Hz Q %g step against a %g Hz model: %d %s, numpy %d %s" %
              (f, q, fq, ours_r, np.array2string(ours, precision=5), want_r, np.array2string(want, precision=5)))
    # Sample n taken (n + 1 + lag) ms after the step was commanded.
    for f, q, lag in ((75, 5, 0.2), (60, 11, 0.2), (90, 3, 0.3), (100, 5, 0), (75, 8, 0.5)):
        s = step_response(f, q, -lag, n=403, base=-300.0, step=12800.0)
        y = np.rint(s.astype(np.float64)).astype(int)[3:]
        y0, final = -300, int(np.sum(y[-32:]) // 32)
        fe, want = reference_vskscan(y, y0, final)
        ours_fe, ours = tool_vskscan(tool, y, y0, final)
        ok = abs(ours_fe - fe) < 1e-6 * fe and ((want is None and ours is None) or (
            want is not None and ours is not None and
            abs(ours[0] - want[0]) < 1e-4 * want[0] and abs(ours[1] - want[1]) < 1e-3 * want[1]))
        check(bool(ok), "stabiliser scan of a %g Hz Q %g step: estimate %.2f, %s, numpy %.2f %s" %
              (f, q, ours_fe, ours, fe, want))
        # The estimate within 3 %; the crossing, shifted by the sampling's
        # half-sample lead less the lag, within 5 % (a low Q's lies past
        # the 41 bins: the module's values stand).
        near = abs(fe - f) < 0.03 * f and (want is None if q < 5 else
                                           want is not None and abs(want[0] - f) < 0.05 * f and abs(want[1] - q) < 0.15 * q)
        check(bool(near), "stabiliser scan of a %g Hz Q %g step is near the plant's: %s" % (f, q, want))
    flat = np.full(400, 1000.0, dtype=np.float32)
    check(tool_scan(tool, 80, flat, 1000.0, 1000.0) is None, "phase scan of a flat response finds nothing")

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
