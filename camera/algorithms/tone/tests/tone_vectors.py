#!/usr/bin/env python3
"""The tone-curve driver's reference: the BT.709 gamma table and the
driver's curve on random histograms, recomputed here in Python integers and
numpy floats from the driver's description, written as a C++ include."""
import sys

import numpy as np

BINS = 256
LOW_CAP, HIGH_FLOOR, FULL = 94372, 10568984, 65536


def gamma_table():
    k = np.arange(257) / 256.0
    e = np.where(k < 0.018, 4.5 * k, 1.099 * np.power(k, 0.45) - 0.099)
    return np.floor(65280.0 * e + 0.5).astype(np.int64)


def trunc_div(a, b):
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def estimate_log2(x):
    if x <= 1:
        return 0
    n = x.bit_length() - 1
    c, e = (x * x) & 0xFFFFFFFF, 1 << (2 * n)
    bits = []
    b = c >= 2 * e
    bits.append(b)
    if b:
        e *= 2
    for step in range(4):
        if e >= 1 << 24:
            c, e = c >> 16, e >> 16
        elif e >= 1 << 16:
            c, e = c >> 12, e >> 12
        c, e = c * c, e * e
        b = c >= 2 * e
        bits.append(b)
        if b and step < 3:
            e *= 2
    frac = min((int("".join("1" if v else "0" for v in bits), 2) + 1) >> 1, 15)
    return min(n, 15) << 4 | frac


def lux_adapt(xs, ys, d):
    n = len(xs)
    if n == 1 or d <= xs[0]:
        return ys[0]
    if d >= xs[-1]:
        return ys[-1]
    i = 0
    while i + 2 < n and xs[i + 1] < d:
        i += 1
    return trunc_div(ys[i] * (xs[i + 1] - d) + ys[i + 1] * (d - xs[i]), xs[i + 1] - xs[i])


# Reset's tables: black level, white weight, linearity white, max
# adjustment, linearity black.
TABLES = [([0, 160, 256], [0, 12, 16]), ([0, 160, 256], [128, 80, 80]), ([0, 256], [192, 192]),
          ([0, 256], [260, 260]), ([0, 160, 256], [128, 72, 72])]


def s16(v):
    v &= 0xFFFF
    return v - 65536 if v >= 32768 else v


def point(a, start, level, none):
    for k in range(start, BINS):
        if a[k] >= level:
            before = a[k - 1] if k else 0
            return 256 * k + trunc_div(256 * (level - before), a[k] - before), k
    return none, BINS - 1


def gamma_code(pos):
    return int(np.floor(4096.0 * np.power(float(pos // 4096) / 4096.0, 0.45454544) + 0.5))


def towards(a, b, step):
    return a + step if b > a + step else a - step if b < a - step else b


class Driver:
    def __init__(self):
        self.first, self.pending = True, False
        self.cum_sum = [0] * BINS
        self.cum_sel = [0] * BINS
        self.state = [0, 0, 0, 0]  # black, scale, slope0, slope1

    def build(self, h):
        a = b = 0
        for k in range(BINS):
            s = (h[0][k] + h[1][k] + h[2][k]) & 0xFFFFFFFF
            a = (a + s) & 0xFFFFFFFF
            b = (b + h[3][k]) & 0xFFFFFFFF
            if self.first:
                self.cum_sum[k], self.cum_sel[k] = a, b
            else:
                self.cum_sum[k] = ((5 * a + 11 * self.cum_sum[k] + 4) >> 4) & 0xFFFFFFFF
                self.cum_sel[k] = ((5 * b + 11 * self.cum_sel[k] + 4) >> 4) & 0xFFFFFFFF

    def process(self, lux, gain):
        d = estimate_log2(lux)
        k = int(4.0 * np.log2(np.float32(gain) / np.float32(256)) + 0.5)
        p = [lux_adapt(xs, ys, d) for xs, ys in TABLES]
        p[0] = max(0, p[0] - k)
        A, total = self.cum_sum, self.cum_sum[-1]
        lo, g = point(A, 0, (total + 511) >> 10, 0)
        l = min(lo * p[0], LOW_CAP)
        hi, _ = point(A, g, total - ((15 * total) >> 10), FULL)
        u = max((256 - p[1]) * hi + p[1] * FULL, HIGH_FLOOR)
        t = l + (((u - l) * 23) >> 7)
        cl = lambda v: max(0, min(v, 255))
        i90, i11 = cl((90 * t + 0x7FFFFF) >> 24), cl((11 * t + 0x7FFFFF) >> 24)
        i45a, i45b = cl((45 * t + 0x7FFFF) >> 20), cl((45 * t + 0xFFFF) >> 17)
        B, N = self.cum_sel, self.cum_sel[-1]
        share = lambda a, b: (256 * ((B[a] - B[b]) & 0xFFFFFFFF)) // N if N else 0
        s1, s2, s3 = share(i45a, i90), share(i90, i11), share(i45b, i45a)
        lw, lb = p[2], p[4]
        slope0 = max(25, min(lb + (((256 - lb) * s16(307 - s1 - s2)) >> 8), 307))
        slope1 = max(25, min(((256 - lw) * s16(307 - s1 - s3) + 256 * lw) >> 8, 307))
        g0, g1 = gamma_code(l), gamma_code(u)
        target = [(g0 + 7) >> 4, s16(trunc_div(0x100000, g1 - g0)), slope0, slope1]
        st = self.state
        changed = (abs(target[0] - st[0]) > 6 or abs(target[2] - st[2]) > 6 or abs(target[3] - st[3]) > 6
                   or 262 * st[1] < 256 * target[1] or 262 * target[1] < 256 * st[1] or self.first)
        if not self.pending and not changed:
            return None
        self.pending = False
        if self.first:
            self.state = list(target)
        else:
            adj, scale = p[3], st[1]
            r = trunc_div(256 * target[1], scale)
            if adj < r:
                scale = s16((scale * adj) >> 8)
            elif r * adj <= 0xFFFF:
                scale = s16(trunc_div(scale * 256, adj))
            else:
                scale = target[1]
            self.state = [towards(st[0], target[0], 2), scale, towards(st[2], target[2], 4),
                          towards(st[3], target[3], 4)]
            self.pending = self.state != target
        black, scale, s0, s1_ = self.state
        curve = []
        for j in range(BINS):
            x = max(0, min(trunc_div(j * scale + 128, 255) - black, 256))
            y = (((x * (x * (s0 + s1_ - 512) - 256 * s1_ - 512 * s0 + 0x30000)) + 65536 * s0 + 127) >> 8) * x + 127
            curve.append(0 if y < 0 else min(y >> 8, 65535))
        gam = gamma_table()
        out = []
        for k2 in range(BINS):
            gv = int(gam[k2])
            i, f = gv >> 8, gv & 255
            v = curve[i] * 256 if f == 0 else (256 - f) * curve[i] + f * curve[i + 1]
            out.append((v + 128) >> 8)
        self.first = False
        return out


def main():
    rng = np.random.default_rng(20261230)
    lines = ["// Generated by tone_vectors.py: the gamma table and the driver's curves."]
    lines.append("const uint16_t kGammaOracle[257] = {%s};" % ", ".join(str(v) for v in gamma_table()))
    log2_points = [0, 1, 2, 3, 5, 10, 100, 1000, 1023, 1024, 4095, 40000, 65535]
    lines.append("const uint32_t kLog2In[] = {%s};" % ", ".join(str(v) for v in log2_points))
    lines.append("const uint8_t kLog2Out[] = {%s};" % ", ".join(str(estimate_log2(v)) for v in log2_points))
    drv = Driver()
    frames = []
    # A session of random scenes: dark, bright, wide, then the same again
    # so the curve walks and holds.
    for n, (scale, lux, gain) in enumerate([(40, 1024, 256), (200, 200, 512), (120, 5000, 256), (120, 5000, 256),
                                            (60, 30, 1024), (60, 30, 1024), (60, 30, 1024)]):
        centre = rng.uniform(0.1, 0.9)
        h = []
        for c in range(4):
            w = np.exp(-((np.arange(BINS) / 255.0 - centre) ** 2) / (2 * rng.uniform(0.02, 0.2) ** 2))
            w += rng.uniform(0, 0.05, BINS)
            h.append([int(v) for v in np.floor(w * scale * 100)])
        drv.build(h)
        out = drv.process(lux, gain)
        frames.append((h, lux, gain, out))
    lines.append("struct sToneFrame { uint32_t hist[4][256]; uint16_t lux, gain; bool made; uint16_t out[256]; };")
    lines.append("const sToneFrame kToneFrames[] = {")
    for h, lux, gain, out in frames:
        hist = ", ".join("{%s}" % ", ".join(str(v) for v in ch) for ch in h)
        curve = ", ".join(str(v) for v in (out or [0] * BINS))
        lines.append("    {{%s}, %d, %d, %s, {%s}}," % (hist, lux, gain, "true" if out else "false", curve))
    lines.append("};")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
