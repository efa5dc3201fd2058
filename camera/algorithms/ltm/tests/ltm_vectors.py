"""Reference vectors of the LTM driver's input steps and curve smoothing.

An independent float64 implementation: three 1080p pictures (flat grey, a
bright window in a dark room, a gradient) are turned into the
colour-processing statistics record (thumbnail, zone and global
histograms) and into the computation input the driver should build from
it. Written as C arrays to the file named on the command line.
"""
import math
import sys

import numpy as np

H, W = 1080, 1920
CELL_H, CELL_W = 45, 56  # 24 x 34 thumbnail cells
STRIDE = 34
ROWS_MAX = 26
WORDS = 5
BINS = 64
ZW, ZH, SHIFT = 240, 180, 1
TAIL = [0.06154, 0.05592, 0.05128, 0.04713, 0.04322, 0.04005, 0.03712, 0.03443, 0.03223, 0.03004, 0.02808,
        0.02637, 0.02491, 0.02344, 0.02222, 0.02100, 0.01978, 0.01880, 0.01783, 0.01685, 0.01612, 0.01538,
        0.01465, 0.01392, 0.01343, 0.01270, 0.01221, 0.01172, 0.01123, 0.01074, 0.01050, 0.01001, 0.00952,
        0.00928, 0.00904, 0.00855, 0.00830, 0.00806, 0.00781, 0.00757, 0.00733, 0.00708, 0.00684, 0.00659,
        0.00635, 0.00611, 0.00611, 0.00586, 0.00562, 0.00562, 0.00537, 0.00513, 0.00513, 0.00488, 0.00488,
        0.00464, 0.00464, 0.00440, 0.00440, 0.00415, 0.00415, 0.00391, 0.00391, 0.00391]


GPRE = """
0 241 407 566 720 874 1026 1179 1332 1485 1639 1793 1948 2103 2259 2416 2573 2731 2889 3048 3208 3369 3530
3692 3855 4019 4183 4348 4514 4680 4847 5015 5184 5353 5523 5694 5866 6038 6211 6385 6560 6735 6911 7088 7266
7444 7624 7804 7984 8166 8348 8531 8715 8900 9085 9271 9458 9646 9835 10024 10214 10405 10597 10790 10983
11177 11372 11568 11764 11962 12160 12359 12559 12760 12961 13164 13367 13571 13776 13982 14188 14396 14604
14813 15023 15234 15446 15658 15872 16086 16301 16517 16734 16952 17171 17391 17611 17833 18055 18278 18502
18727 18953 19180 19408 19637 19866 20097 20329 20561 20794 21029 21264 21500 21737 21975 22215 22455 22696
22938 23180 23424 23669 23915 24162 24410 24658 24908 25159 25411 25664 25917 26172 26428 26685 26942 27201
27461 27722 27984 28246 28510 28775 29041 29308 29576 29845 30115 30387 30659 30932 31206 31481 31758 32035
32314 32593 32874 33155 33438 33722 34007 34292 34579 34867 35156 35447 35738 36030 36323 36618 36913 37210
37507 37806 38105 38406 38708 39011 39315 39620 39926 40233 40541 40851 41161 41472 41785 42098 42412 42728
43045 43362 43681 44000 44321 44643 44966 45289 45614 45940 46267 46594 46923 47253 47583 47915 48248 48581
48916 49251 49588 49925 50264 50603 50943 51284 51626 51969 52312 52657 53002 53348 53695 54042 54390 54739
55089 55439 55790 56142 56495 56848 57202 57556 57912 58268 58624 58982 59340 59699 60058 60419 60780 61141
61504 61867 62230 62595 62960 63326 63692 64059 64427 64796 65165 65535
"""


def scenes():
    y, x = np.mgrid[0:H, 0:W] / np.array([H, W]).reshape(2, 1, 1)
    flat = np.full((H, W, 3), 0.18)
    room = np.full((H, W, 3), 0.02)
    room[200:600, 1200:1700] = [1.0, 0.97, 0.9]
    room[700:900, 100:500] = [0.05, 0.3, 0.08]
    grad = np.stack([x, 0.5 * (x + y), y], axis=2)
    # scene, LTM gain, gain ratio, exposure scale, 10-bit flag
    return [(flat, 1.0, 1.0, 1.0, 0), (room, 0.5, 0.6, 0.8, 1), (grad, 1.2, 0.9, 2.0, 0)]


def record(rgb):
    img = np.clip(np.round(rgb * 65535), 0, 65535)
    luma = np.clip(np.round(img @ np.array([0.2126, 0.7152, 0.0722])), 0, 65535)
    rows, cols = H // CELL_H, W // CELL_W
    thumb = np.zeros((ROWS_MAX, STRIDE, WORDS))
    for r in range(rows):
        for c in range(cols):
            cell = np.s_[r * CELL_H:(r + 1) * CELL_H, c * CELL_W:(c + 1) * CELL_W]
            lm = np.floor(luma[cell].mean())
            thumb[r, c] = [lm, *np.floor(img[cell].reshape(-1, 3).mean(axis=0)), np.floor(lm / 2)]
    local = np.zeros((48, BINS))
    sub = luma[::2, ::2]
    for z in range(48):
        i, j = divmod(z, 8)
        zone = sub[i * ZH // 2:(i + 1) * ZH // 2, j * ZW // 2:(j + 1) * ZW // 2]
        local[z] = np.bincount((zone // 1024).astype(int).ravel(), minlength=BINS)[:BINS]
    glob = np.zeros((4, 256))
    planes = [img[::2, :, 0], img[::2, :, 1], img[::2, :, 2], luma[::2]]
    for h, p in enumerate(planes):
        glob[h] = np.bincount((p // 256).astype(int).ravel(), minlength=256)[:256]
    return thumb, local, glob


def local_hist(local, g):
    n = (ZW * ZH) >> (SHIFT + 1)
    out = local / n
    out[:, 63] = np.maximum(0, n - local[:, :63].sum(axis=1)) / n
    if g < 1:
        j = int(g * 65535 / 1024)
        if j <= 62:
            out[:, 63] = out[:, j]
            out[:, j] = 0
    return out, out.mean(axis=0)


def global_hist(glob):
    c = (W * H) // 2
    out = glob / c
    out[:, 255] = np.maximum(0, c - glob[:, :255].sum(axis=1)) / c
    return out


def zone_luma(thumb, ten, s, g):
    rows, cols = H // CELL_H, W // CELL_W
    r0, c0 = int((rows - 24) / 2), int((cols - 32) / 2)
    weight, lum = np.zeros(48), np.zeros(48)
    for i in range(6):
        for j in range(8):
            win = thumb[max(0, r0 + 4 * i - 2):min(rows, r0 + 4 * i + 6), max(0, c0 + 4 * j - 2):min(cols, c0 + 4 * j + 6)]
            flat = win.reshape(-1, WORDS)
            k = int(np.argmax(flat[:, 1:4].max(axis=1)))
            m = flat[k, 1:4].max() * (2 if ten else 1)
            weight[i * 8 + j] = min(1, s / 65535 * m)
            lum[i * 8 + j] = min(65535, flat[k, 0] * g) / 65535
    return weight, lum


def thumb_hist(thumb, g, q):
    rows, cols = H // CELL_H, W // CELL_W
    px = thumb[:rows, :cols].reshape(-1, WORDS)
    n = len(px)
    e = BINS
    a, b, c = np.zeros(64), np.zeros(64), np.zeros(64)
    for p in px:
        ba = min(e - 1, int(p[0] * g * e / 65536))
        a[ba] += 1
        c[ba] += p[4] * g
        bb = ba if p[0] >= 65520 else min(e - 1, int(p[0] * q * g * e / 65536))
        b[bb] += 1
    a /= n
    c /= n
    if q < 1:
        m = math.ceil(q * 64)
        f = b[:m].sum() / n
        if m < 64:
            b[m:] = (1 - f) * n / sum(TAIL[m:]) * np.array(TAIL[m:])
    old = b[e - 1]
    b[e - 1] = min(old, 1)
    t = n - old + b[e - 1]
    b[:e] *= 2 / (n + t)
    return a, b, c, t / n


TO_SMALL = np.array([[1.224998, -0.224993, -0.000005], [-0.042061, 1.042062, -0.000001], [-0.019641, -0.078641, 1.098282]])
FROM_SMALL = np.array([[0.822425, 0.177571, 0.000004], [0.033196, 0.966803, 0.000001], [0.017085, 0.072402, 0.910513]])


def gamut_ratio(thumb, ten):
    lim = 32767.5 if ten else 65535.0
    rows, cols = H // CELL_H, W // CELL_W
    hist = np.zeros(16)
    for p in thumb[:rows, :cols].reshape(-1, WORDS):
        s = TO_SMALL @ p[1:4]
        if not (s[0] > lim or s[0] < 0 or s[1] > lim or s[2] > lim):
            continue
        one = np.clip(FROM_SMALL @ s, 0, lim)
        two = np.clip(FROM_SMALL @ np.clip(s, 0, lim), 0, lim)
        f = 0.0
        for i in range(3):
            if s[i] > lim:
                f = max(f, (s[i] - lim) / abs(s[i] - one[i]))
        if s[0] < 0:
            f = max(f, -s[0] / abs(s[0] - one[0]))
        f = min(f, 1.0)
        if f > 0:
            h = (27.2169 * abs(one[0] - two[0]) + 6.7213 * abs(one[1] - two[1]) + 50.4819 * abs(one[2] - two[2])) / lim
            hist[int(math.floor(15 * f + 0.5))] += h * h / (f + 1)
    if hist.sum() <= 1:
        return 0
    e = 0.0
    for i in range(15, -1, -1):
        s_ = e + hist[i]
        if s_ > 1:
            break
        e = s_
    return int(math.floor(max(0.0, math.trunc(i - (1 - e) / (s_ - e))) * 0.0625 * 10 + 0.5))


def level_smooth(d, weight, iterations):
    h = 1 / (weight + 2)
    rows, cols, _ = d.shape
    for _ in range(iterations):
        for r in [0] + list(range(rows)) + [rows - 1]:
            x = d[r, :, 1:].copy()
            left = np.vstack([x[:1], x[:-1]])
            right = np.vstack([x[1:], x[-1:]])
            d[r, :, 1:] = h * (left + weight * x + right)
        for c in [0] + list(range(cols)) + [cols - 1]:
            x = d[:, c, 1:].copy()
            left = np.vstack([x[:1], x[:-1]])
            right = np.vstack([x[1:], x[-1:]])
            d[:, c, 1:] = h * (left + weight * x + right)
    return d


X256 = np.arange(257) / 256.0


def at(f, v):
    if v <= 0:
        return f[0]
    if v >= 1:
        return f[256]
    k = int(v * 256)
    a = v * 256 - k
    return f[k] + a * (f[k + 1] - f[k]) if k < 256 else f[256]


def scale_gtc(src, d, b):
    if d == 0:
        return src.copy()
    e = at(src, d)
    if e == 1 or (e == 0 and d > 0):
        return src.copy()
    h = (1 - b) * e
    l_ = (1 - h) / (1 - e)
    dst = l_ * src - (l_ - 1)
    dst[0] = 0
    if d > 0:
        m = 2 * h / e - l_
        o, q = (m, (e * l_ - h) / e ** 2) if m >= 0 else (0, h / e ** 2)
        end = min(math.ceil(256 * d), 257)
        dst[1:end] = src[1:end] * (o + q * src[1:end])
    return dst


def transplant(f, g):
    out = np.zeros(257)
    for i, x in enumerate(X256):
        if x <= f[0]:
            out[i] = g[0]
        elif x >= f[256]:
            out[i] = g[256]
        else:
            k = next((k for k in range(1, 256) if x <= f[k]), 256)
            out[i] = g[k - 1] + (x - f[k - 1]) / (f[k] - f[k - 1]) * (g[k] - g[k - 1])
    return out


def bt709(v):
    return np.where(v < 0.018, 4.5 * v, 1.099 * np.power(np.maximum(v, 0), 0.45) - 0.099)


def hlg(v):
    return np.where(v < 0.0833, np.sqrt(np.maximum(3 * v, 0)), 0.17883277 * np.log(np.maximum(12 * v - 0.2847, 1e-9)) + 0.5599)


def rgb_curve(local, lut, phi, fl, rho, gamma, t13):
    w = int(math.floor(phi))
    a = phi - w
    lmax = (1 - a) * max(0, local[:, w].max()) + a * max(0, local[:, w + 1].max())
    lmean = (1 - a) * local[:, w].mean() + a * local[:, w + 1].mean()
    n = min(1, max(0.45, (lmax - lmean) * 30 - 0.5))
    g = at(lut, n * lmean + (1 - n) * lmax)
    s = rho ** min(3, max(1, min(64 * g / fl, 30 * g))) if phi > 0 else rho
    c1 = scale_gtc(X256 ** (1.11 * gamma), g, s)
    r2 = 1 - scale_gtc(X256, t13, 0.28)[::-1]
    e = transplant(r2, X256)
    kappa = (1 / (0.4704 / t13 ** 0.8 + 0.5146)) ** 1.25
    r3 = 1 - scale_gtc(X256, kappa, 0.12)[::-1]
    lut = np.array([at(e, v) for v in lut])
    rgb = np.array([at(e, v) for v in c1])
    t = transplant(e, rgb)
    return lut, bt709(np.array([at(r3, v) for v in t]))


def to_hlg(lut, rgb, gpre):
    lut = np.array([at(gpre, v) for v in lut])
    v = np.array([at(gpre, x) for x in rgb ** 2.2])
    out = transplant(gpre, v)
    out[0], out[256] = v[0], v[256]
    return lut, hlg(out)


def smooth_middle(x, kernel, passes, ends):
    x = np.array(x, dtype=float)
    for _ in range(max(0, passes)):
        y = x.copy()
        y[1:-1] = kernel[0] * x[:-2] + kernel[1] * x[1:-1] + kernel[2] * x[2:]
        if ends:
            y[0] = x[0] * (kernel[0] + kernel[1]) + x[1] * kernel[2]
            y[-1] = x[-1] * (kernel[1] + kernel[2]) + x[-2] * kernel[0]
        x = y
    return x


def fit_range(ceil_, hist, model, rng_, window, used, base):
    d = np.maximum(0, hist - base) if used > 0 else hist.copy()
    s = (d * model).sum()
    if s > 0 and (rng_ - used) / s < 1:
        return (rng_ - used) / s * d + (base if used > 0 else 0)
    out = np.maximum(hist, base) if used > 0 else hist.copy()
    total = s + used
    for target in (ceil_, window):
        s2 = (np.maximum(out, target) * model).sum()
        if total < s2:
            k = min(1, (rng_ - total) / (s2 - total))
            out = out + k * np.maximum(0, target - out)
            if k < 1:
                return out
            total = s2
    return out


# The computation: display model, scene models, allocation and the pass.
X65 = np.arange(65) / 64.0
TUNING = {
    "sdr": [0, 0.25, 4, 1.3, 1.3, 7, 0.002, 0.002, 0, 1, 0, 1, 1, 0.4, 1, 0],
    "hlg": [0.35, 0.15, 3, 1.3, 1.3, 7, 0, 0, 0.2, 3.5, 0.5, 0.95, 0.9, 0.4, 1, 1],
    "df": [0, 0.25, 4, 1.3, 1.3, 7, 0.002, 0.002, 0, 1, 0, 1, 1, 0.6, 1, 0],
    "dffc": [0, 0.25, 4, 1.0, 1.1, 7, 0.002, 0.01, 0, 1, 0, 1, 1, 0.6, 0.3, 0],
}


def lightness(y, l):
    d = abs(y - l)
    if y >= l:
        return 8.22 * math.log10(1 + 6.58 * d / (l + 0.39))
    return -7.07 * math.log10(1 + 6.58 * 0.945 * d / (y + 0.39 + 0.055 * d))


def display_model(rng_, off, hist):
    step = rng_ / 64
    out = np.zeros(65)
    for i in range(64):
        lv = off + step * (i + 1)
        for j in range(65):
            out[j] += hist[i] * lightness(off + step * j, lv)
    return out - out[0]


def interp(xs, ys, v):
    """Piecewise-linear on a rising axis, ends held."""
    return float(np.interp(v, xs, ys))


def reach(c, t, levels):
    """Where the rising c reaches t: levels[0] at or below c[0], the last level once c[-1] <= t."""
    if t <= c[0]:
        return levels[0]
    if c[-1] <= t:
        return levels[len(c) - 1]
    k = next(k for k in range(1, len(c)) if c[k] >= t)
    return levels[k - 1] + (t - c[k - 1]) / (c[k] - c[k - 1]) * (levels[k] - levels[k - 1])


def window(n, size):
    n = min(max(n, 0), size)
    w = np.zeros(size)
    whole = math.ceil(n) - 1
    w[:max(0, whole)] = 1
    if whole >= 0 and n < size:
        w[whole] = n - math.floor(n)
    return w


def high_band(p):
    p = min(max(p, 0), 64)
    w = np.zeros(64)
    f = math.floor(p)
    w[f + 1:] = 1
    if f < 64:
        w[f] = math.ceil(p) - p
    return w


def percentile(hist, p):
    target = hist.sum() * p
    before = 0.0
    for i in range(len(hist)):
        if before + hist[i] >= target:
            return i if hist[i] == 0 else i + (target - before) / hist[i]
        before += hist[i]
    return len(hist) - 1


class Ltm53:
    def __init__(self, channel):
        self.channel = channel
        raw = display_model(300, 5, np.full(64, 1 / 64))
        self.dmax = raw[64]
        self.disp = raw / self.dmax
        inv = np.zeros(65)
        for h in range(65):
            m = h / 64
            inv[h] = 0 if m <= 0 else (1 if m >= 1 else reach(self.disp, m, X65))
        self.inv = inv
        self.att = np.zeros(48)

    def local_luminance(self, inp, t):
        w, m = inp["weight"], inp["luma"]
        light = np.zeros(48)
        for i in range(48):
            b = 0.0
            if w[i] != 0:
                a = 1 - max(0, m[i] - 0.2) * t[0]
                b = m[i] / w[i] * a
                self.att[i] = m[i] * a
            e = max(self.att[i], min(1, b))
            light[i] = self.dmax * interp(X65, self.disp, e)
        sw = w.sum()
        ml = (w * light).sum() / sw if sw > 0 else 1.0
        ma = (w * self.att).sum() / sw if sw > 0 else 1.0
        self.light = 0.3 * ml + 0.7 * light
        self.att = 0.3 * ma + 0.7 * self.att
        self.mlight, self.matt = ml, ma

    def thumb_luma(self, inp, kern, dark):
        t = X65.copy()
        for k in range(1, 64):
            if inp["a"][k] > 0:
                t[k] = inp["c"][k] / (inp["a"][k] * 65535)
        u = t.copy()
        u[:64] = np.minimum(t[:64], X65[:64])
        u[64] = min(t[64], 1)
        u[:64] = (1 - dark) * u[:64] + dark * X65[:64]
        u = np.maximum.accumulate(u)
        for _ in range(6):
            v = u.copy()
            u[1:64] = kern[0] * v[:63] + kern[1] * v[1:64] + kern[2] * v[2:65]
        return u

    @staticmethod
    def flare(levels, hists, threshold, cap):
        n = len(hists[3])
        s = np.concatenate([[0], np.cumsum(hists[3])])
        target = 0.99 * s[n]
        p = 0.0
        for k in range(n + 1):
            if s[k] >= target:
                p = 0.0 if k == 0 else (k - 1) + (target - s[k - 1]) / (s[k] - s[k - 1])
                break
        p99 = p / n
        m = round(min(cap, max(1, round(p99 * cap))))
        mt = min(m, 85)
        tri = hists[0] + hists[1] + hists[2]
        d = np.concatenate([[0], np.cumsum(tri[:mt])])
        e = np.cumsum(d)
        x1 = reach(d, threshold, levels)
        x2 = reach(e, threshold, levels)
        ratio = 0.85 * min(1, x2 / x1) if x1 > 0 else 0.0
        return min(x2 * n, cap) / (n // 64), ratio

    def scene_model(self, scale, off, width, gain, inp, tl, shift, k, t):
        p = X65[1:] ** (2 / 7) - X65[:64] ** (1 / t[9])
        p = np.minimum(p / p[0], inp["b"])
        a = max(0, 1.5 * k - 0.5)
        q = a * inp["b"] + (1 - a) * p
        q = q + max(0, 1 - 0.5 * (1 - inp["clipped"]) - q.sum()) * np.array(TAIL)
        g1 = max(1, gain)
        c = (1 / 16) ** 3
        eps = 3 * math.log(c / g1) / math.log(c)
        lv = np.arange(17) / 16
        axis = np.maximum(gain * lv ** eps, lv ** 2)
        resp = np.array([sum(q[j] * lightness(scale * axis[i] + off, off + (j + 1 - shift) * width)
                             for j in range(64) if q[j] > 0) for i in range(17)])
        R = lambda x: np.interp(x, axis, resp)
        sm2 = R(X65[1:]) - R(X65[:64])
        sm = R(gain * X65[1:]) - R(gain * X65[:64])
        d = np.abs(R(gain * tl[1:]) - R(gain * tl[:64]))
        return np.maximum(sm, np.minimum(3 * sm, d)), sm2

    @staticmethod
    def highlight(T, v, a0, E, clipped, gain2, net, sm):
        A = np.array([0, 10, 33, 58, 84, 111, 141, 183, 223, 257, 287, 312, 334, 353, 369, 384, 396])
        B = np.array([0, 101, 262, 366, 409, 408, 375, 315, 234, 149, 69, -4, -70, -129, -182, -229, -270])
        al = (178.4236 / (T + 12.1314) + 184.3381) / 1024
        be = (-285.5299 / (T + 10.5532) + 3.1761) / 1024
        g = al * A + be * B
        Q = (np.arange(17) / 16) ** 2
        h = np.zeros(65)
        for j in range(65):
            x = j / 64 * E / 8
            h[j] = g[16] * x ** 0.25 if x > 1 else (g[0] if x <= 0 else np.interp(x, Q, g))
        if E < 1:
            c = g[5] + (g[6] - g[5]) * 0.6363636
            u = X65[1:]
            h[1:] = (1 - u * u) * h[1:] + u ** 3 * c
        ex = h[1:] - h[:64]
        if E > 8:
            n0 = max(1, math.floor(8 / E * 64))
            if n0 < 64:
                j = np.arange(n0, 64)
                ex[n0:] = 0.285 / ((E / 32 - 0.25) * (j - n0 + 1) / (64 - n0) + 0.25) ** 1.25
                ex[n0:] *= ex[n0 - 1] / ex[n0]
        sm = sm + min(a0, 1) * (1 - clipped) * np.maximum(0, ex - sm)
        hm = v * sm + a0 * np.maximum(0, ex - sm)
        if gain2 > 1:
            w = window(min(max(max(1, 64 * min(1, 0.18 / net)), 0), 64), 64)
            sm = sm * (1 + (gain2 - 1) * w)
            hm = hm * (1 + (gain2 - 1) * w)
        return sm, hm, ex

    def allocate(self, hist, ceil_, win, model, kern, remap, zl, zluma, mix, gain, dark, use_remap, top_level,
                 clip, hlg, mid, t):
        h = np.minimum(hist, clip)
        h = np.clip(64 * smooth_middle(h, kern, int(t[2]), True), 1e-10, 1)
        h = smooth_middle(h, kern, int(t[2]), not hlg)
        top = self.dmax
        if t[11] < 1:
            top = min(self.dmax * (1 - (1 - t[11]) * h[63]), top_level)
        Q = min(64 / gain, 64)
        i = np.arange(64)
        U = np.minimum(1, np.maximum(0, i + 1 - Q) / (2 * Q))
        h = h ** ((1 - U) * mix + t[1] * U)
        w3 = window(Q, 64)
        if hlg:
            W = percentile(hist, 0.18)
            X = min(1, hist[int(math.floor(W))])
            u = min(W, mid)
            for j in range(math.ceil(u)):
                w3[j] = (1 - X) * ceil_[j] + X * win[j]
            j = max(math.ceil(u) - 1, 0)
            phi = u + 1 - math.ceil(u)
            w3[j] = phi * w3[j] + (1 - phi) * ceil_[j]
        ah = np.zeros(64)
        if zluma < 1:
            wh = high_band(min(max(64 * zluma, 0), 64))
            ch = np.minimum(wh, ceil_)
            ah = fit_range(ch, np.minimum(h, ch), model, max(top - zl, 0), wh, 0, np.zeros(64))
        h = np.maximum(h, win)
        M = (win * model).sum()
        lam = min(top / 2, M) / M * dark if abs(M) >= 2 ** -23 else 0
        a1 = np.maximum(lam * win, ah)
        used = (a1 * model).sum()
        if used > top:
            a1 = a1 * top / used
            used = top
        r = fit_range(ceil_, h, model, top, w3, used, a1)
        c = np.minimum(np.concatenate([[0], np.cumsum(r * model)]), top)
        alloc = (c[1:] - c[:64]) / model
        cv = c / self.dmax
        if use_remap:
            out = np.zeros(65)
            k = 0
            while k < 65 and cv[k] <= 0:
                out[k] = remap[0]
                k += 1
            while k < 65 and cv[k] < 1:
                out[k] = np.interp(cv[k], X65, remap)
                k += 1
            out[k:] = remap[64]
            cv = np.clip(out, 0, 1)
            cv[0] = 0
        return cv, alloc

    def flash_lut(self, inp, G, mix, D, sm, sm2, hm, mid, top, clip, hlg, lift, q, t):
        r = np.concatenate([[0], np.cumsum(sm2[:63])])
        p = 0 if mid <= r[0] else (63 / 64 if r[63] <= mid else reach(r, mid, X65))
        pb = min(64 * p, 11.52)
        w = window(pb, 64)
        C, _ = self.allocate(inp["b"], np.ones(64), w, sm2, (0.28715, 0.4257, 0.28715), self.inv, self.mlight,
                             self.matt, mix, G, D, True, top, clip, hlg, pb, t)
        k1 = min(1, 11.52 / G)
        y3 = self.dmax * np.interp(0.3, X65, self.disp)
        inv63 = lambda v: self.inv[63] if v >= 63 / 64 else np.interp(v, X65, self.inv)
        beta = 1.0
        if y3 < sm[0]:
            ad = inv63(k1 * y3 / self.dmax)
            ae = inv63(y3 / sm[0] * y3 * k1 / self.dmax)
            beta = min(max(math.log(ad) / math.log(ae), 0.5), 1)
        pw = max(0.9, beta) * 1.2 * (1 - 0.2 * min(1, max(0, G - 4) / 4) * q)
        lut = X256 ** pw
        sums = lambda m_: np.concatenate([[0], np.cumsum(m_)]) / m_.sum()
        s_ = sums(sm)
        y = np.interp(s_, X65, self.inv)
        z = np.array([0 if v <= lut[0] else (1 if v >= lut[256] else reach(lut, v, X256)) for v in y])
        yd = np.interp(z, X65, self.disp)
        slope = (yd[1:] - yd[:64]) / (s_[1:] - s_[:64])
        sm = sm * slope
        hm = hm * slope
        s_ = sums(sm)
        y = np.interp(s_, X65, self.inv)
        g = np.interp(k1 / 64, X65, y)
        tt = math.floor(min(g, 0.5) * 256)
        n = tt / 256
        L = np.interp(n, X256, lut)
        lvl = lambda v: 0 if y[0] >= v else (63 / 64 if v >= y[63] else reach(y[:64], v, X65))
        aj = G * lvl(n)
        C63 = lambda v: C[63] if v >= 63 / 64 else np.interp(v, X65, C)
        m_ = C63(aj)
        for u in range(tt):
            sig = lvl(u / 256)
            val = C[0] if sig <= 0 else (np.interp(sig * G, X65, C) if sig < 1 / G else C[64])
            lut[u] = val * L / m_
        remap = self.inv.copy()
        if lift >= 0:
            x = X256
            lifted = np.floor(np.minimum(1.9 * x, 1 - (1 - x) ** 2) * 1e6 + 0.5) / 1e6
            lam = lift * lifted + (1 - lift) * x
            lam[256] = 1
            remap = np.array([0 if v <= lam[0] else (1 if v >= lam[256] else reach(lam, v, X256)) for v in self.inv])
            lut = np.interp(lut, X256, lam)
        return lut, sm, hm, remap

    def process(self, inp, df, desat, enc, t):
        hlg = enc == 1
        w = inp["weight_e"]
        if self.channel == 2 and w < 1 and df and not desat:
            s = min(1, max(0, inp["lux"] - 30)) / 120
            w = (1 - s) + w * s
        self.local_luminance(inp, t)
        E = min(1, inp["cg"]) * w * inp["ratio"]
        E2 = w * inp["cg"]
        G = max(E, 1)
        q, fgamma, lux = 1.0, 1.0, inp["lux"]
        if df:
            q = min(1, max(15 / inp["tg"], 2 * inp["lux"]) / 150)
            if inp["lux"] < 150:
                lux = max(lux, (lux + 150) / 2)
            fr = inp["dfr"]
            fgamma = 1 + 0.4 * (1 - 1 / max(1, fr ** 3)) * (1 - math.sqrt(q))
            fgamma = min(fgamma, t[4], t[3] + 50 * q)
        lux = max(lux, t[5])
        k = min(max((lux - 4) / 1019, 0), 1)
        top = self.dmax * ((1 - math.sqrt(k)) * t[12] + math.sqrt(k))
        f = 2 ** (-0.435 * G - 1.3651)
        kern = (f, 1 - 2 * f, f)
        dark = window(min(64 / G, 64), 64)
        tl = self.thumb_luma(inp, kern, dark)
        clip = max(t[15] * k, 1 / 64)
        af = -1
        if self.channel == 2 and df and inp["weight_e"] > 1 and not desat:
            af = min(1, max(0, 1.03 - 5 * k) ** 2)
        fh = inp["full"]
        fl, rho = self.flare(X256, fh, 0.02, 16)
        fl = min(fl, 16)
        m = inp["mix"]
        if m < 1:
            b = inp["b"]
            fl2, rho2 = self.flare(X65, [b, b, b, b], 0.04, 16)
            fl = max(fl, fl2) * (1 - m) + m * fl
            rho = max(rho, rho2) * (1 - m) + m * rho
        if df:
            fl = max(fl, t[14] * (1 - 1 / inp["dfr"]))
        phi = min(fl / inp["ratio"], 32)
        T = lux / 3.14
        sm, sm2 = self.scene_model(T, T * (t[6] * q + t[7] * (1 - q)), max(1, inp["cg"]) * T / 64, E, inp, tl,
                                   t[8] * k * k, k, t)
        v = 1 + 0.20000005 * max(math.sqrt(0.0488758571), k)
        hh = k / 2
        a0 = (hh + 1) / G
        if df:
            a0 = a0 * q + ((2 - q) * 0.5 + 1) / math.sqrt(G) * (1 - q)
            mu = 0.4
        else:
            o = min(1, G / 8) * (1 - 0.8 * q)
            mu = (1 - o) * 0.4 + o
        mix = hh + (1 - k) * mu
        sm, hm, ex = self.highlight(T, v, a0, E, inp["clipped"], E2, inp["net"], sm)
        fl3, rho3 = self.flare(X256, fh, 0.15, 46.08)
        r3 = fl3 / 11.52
        b = (0 if self.inv[0] >= 0.18 else reach(self.inv, 0.18, X65)) * self.dmax
        model = hm if hlg else sm
        cum = np.concatenate([[0], np.cumsum(model[:63])])
        c = 0 if b <= cum[0] else (63 if cum[63] <= b else 64 * reach(cum, b, X65))
        D = min(max((r3 - 0.08) * rho3 * 3, 0), 1)
        if hlg:
            D = max(D, (1 - k) * 0.8 * min(max(k + 0.9 - 10 * min(0.1, 1 - inp["clipped"]), 0.7), 1))
        awin = window(c, 65)
        lut = X256.copy()
        remap = self.inv.copy()
        if df:
            lut, sm, hm, lifted_remap = self.flash_lut(inp, G, mix, D, sm, sm2, hm, b, top, clip, hlg, af, q, t)
            if af >= 0:
                remap = lifted_remap
            model = hm if hlg else sm
        g = inp["gh"] + dark * (inp["a"] - inp["gh"])
        ones = np.ones(64)
        _, galloc = self.allocate(g, ones, awin[:64], model, kern, remap, self.mlight, self.matt, mix, E, D, False,
                                  top, clip, hlg, c, t)
        galloc65 = np.concatenate([galloc, [0]])
        awin = np.minimum(awin, galloc65)
        if not hlg:
            awin[:64] = awin[:64] * sm / hm
        comb = v * np.maximum(sm, ex)
        gcurve, _ = self.allocate(g, ones, awin[:64], comb, kern, remap, self.mlight, self.matt, mix, E, D, True,
                                  top, clip, hlg, c, t)
        local = np.zeros((48, 65))
        for z in range(48):
            lc, _ = self.allocate(inp["lh"][z], galloc, awin[:64], hm, kern, remap, self.light[z], self.att[z], mix,
                                  E, D, True, top, clip, hlg, c, t)
            local[z] = (1 - hh) * lc + hh * np.maximum(lc, gcurve)
        mean = local.mean(axis=0)
        local = level_smooth(local.reshape(6, 8, 65), 2.0, 1).reshape(48, 65)
        if df:
            lut = lut ** (1 / fgamma)
        lut, rgb = rgb_curve(local, lut, phi, fl, rho, fgamma, t[13])
        if enc == 2:
            rgb = X256.copy()
        if hlg:
            gpre = np.array([int(x) for x in GPRE.split()]) / 65535.0
            lut, rgb = to_hlg(lut, rgb, gpre)
        return local, mean, lut / 4.0, rgb


def white_point(m, red, blue):
    m = np.asarray(m).reshape(3, 3)
    if abs(np.linalg.det(m)) == 0:
        return np.eye(3)
    return m @ np.diag([red, 1, blue]) @ np.linalg.inv(m)


# Whole eighths: the frame's record carries the matrix in 4.12.
CCM = [1.5, -0.25, -0.25, -0.375, 1.625, -0.25, -0.125, -0.5, 1.625]
# Per scene: lux, exposure ratio, colour gain (whole 256ths), exposure
# weight, flare mix, encoding, channel. The thumbnail's gain ratio is the
# exposure ratio over the colour gain (at least 1), as the driver has it.
PASS = [(300.0, 1.0, 1.0, 1.0, 1.0, 0, 0), (40.0, 6.0, 1.25, 1.0, 0.6, 0, 1), (1500.0, 2.0, 0.875, 1.2, 0.3, 1, 4)]


def arr(name, ctype, values, fmt):
    vals = np.asarray(values).ravel()
    body = ",".join(fmt(v) for v in vals)
    return f"const {ctype} {name}[{len(vals)}] = {{{body}}};\n"


def main():
    f32 = lambda v: repr(float(v)) + "f" if math.isfinite(v) else "0.0f"
    u = lambda v: str(int(v))
    out = ["// Generated by ltm_vectors.py.\n"]
    out.append(f"constexpr uint32_t kLtmH = {H}, kLtmW = {W}, kLtmCellH = {CELL_H}, kLtmCellW = {CELL_W}, "
               f"kLtmZW = {ZW}, kLtmZH = {ZH}, kLtmShift = {SHIFT};\n")
    out.append("struct sLtmScene { const uint16_t* thumb; const uint16_t* local; const uint32_t* glob; float g, q, s; "
               "bool ten; const float* localHist; const float* globalHist; const float* fullHist; const float* weight; "
               "const float* luma; const float* a; const float* b; const float* c; float clipped; uint32_t gamut, gamut10; };\n")
    names = []
    for k, (rgb, g, q, s, ten) in enumerate(scenes()):
        thumb, local, glob = record(rgb)
        lh, gh = local_hist(local, g)
        fh = global_hist(glob)
        w, lum = zone_luma(thumb, ten, s, g)
        a, b, c, clip = thumb_hist(thumb, g, q)
        p = f"kLtm{k}"
        out.append(arr(p + "Thumb", "uint16_t", thumb, u))
        out.append(arr(p + "Local", "uint16_t", local, u))
        out.append(arr(p + "Glob", "uint32_t", glob, u))
        for n, v in [("LH", lh), ("GH", gh), ("FH", fh), ("W", w), ("L", lum), ("A", a), ("B", b), ("C", c)]:
            out.append(arr(p + n, "float", v, f32))
        names.append(f"{{{p}Thumb,{p}Local,{p}Glob,{g}f,{q}f,{s}f,{'true' if ten else 'false'},{p}LH,{p}GH,{p}FH,"
                     f"{p}W,{p}L,{p}A,{p}B,{p}C,{clip!r}f,{gamut_ratio(thumb, 0)},{gamut_ratio(thumb, 1)}}}")
    out.append("const sLtmScene kLtmScenes[] = {" + ",\n".join(names) + "};\n")
    rng = np.random.default_rng(98)
    d = rng.random((6, 8, 65))
    out.append(arr("kSmoothIn", "float", d, f32))
    out.append(arr("kSmoothOut", "float", level_smooth(d.copy(), 2.0, 2), f32))
    flash = rng.integers(0, 4000, 256)
    out.append(arr("kFlashGrid", "uint16_t", flash, u))
    fl = flash.reshape(16, 16) / max(1, flash.max()) * 0.75
    m = np.zeros((12, 16))
    first = 0
    for r in range(1, 13):
        last = max(i for i in range(16) if i / 16 < r / 12)
        for col in range(16):
            m[r - 1, col] = fl[first:last + 1, max(0, col - 1):col + 1].mean()
        first = last
    flash_map = m
    out.append(arr("kFlashMap", "float", m, f32))
    # Faces on a grid of 120 x 90 tiles from (0, 0): two faces and one
    # past the grid's right end.
    faces = [(300, 200, 240, 260), (1500, 700, 200, 200), (1900, 100, 400, 900)]
    fm = np.zeros((12, 16))
    for x, y, w, h in faces:
        x0, y0 = max(0, x / (16 * 120)), max(0, y / (12 * 90))
        wd, ht = min(1, w / (16 * 120)), min(1, h / (12 * 90))
        left, right, top, bottom = 16 * x0, 16 * (x0 + wd), 12 * y0, 12 * (y0 + ht)
        cx, cy = (left + right) / 2, (top + bottom) / 2
        d = (max(cx, 16 - cx) - 0.5) + (max(cy, 12 - cy) - 0.5)
        for j in range(12):
            for k in range(16):
                v = min(1, max(0, 1 - (abs(cy - (j + 0.5)) + abs(cx - (k + 0.5))) / d))
                if top <= j <= bottom and left <= k <= right:
                    v = max(v, (min(k + 1, right) - max(k, left)) * (min(j + 1, bottom) - max(j, top)))
                fm[j, k] = max(fm[j, k], v)
    fm /= fm.max()
    out.append(arr("kFaceBoxes", "uint32_t", faces, u))
    out.append(arr("kFaceMap", "float", fm, f32))
    gpre = np.array([int(v) for v in GPRE.split()]) / 65535.0
    gammas = 0.6 + 0.8 * rng.random(48)
    local = np.power(np.arange(65)[None, :] / 64.0, gammas[:, None])
    out.append(arr("kCurveZones", "float", local, f32))
    lut0 = X256 ** 0.8
    out.append(arr("kCurveLut", "float", lut0, f32))
    cases = [(10.5, 0.02, 0.5, 1.0, 0.4), (0.0, 0.02, 0.3, 1.2, 0.6), (31.75, 0.01, 0.85, 1.0, 0.5)]
    for c, (phi, fl, rho, gamma, t13) in enumerate(cases):
        lut, rgb = rgb_curve(local, lut0.copy(), phi, fl, rho, gamma, t13)
        hl, hr = to_hlg(lut, rgb, gpre)
        for n, v in [("Lut", lut), ("Rgb", rgb), ("HlgLut", hl), ("HlgRgb", hr)]:
            out.append(arr(f"kCurve{c}{n}", "float", v, f32))
    out.append("struct sCurveCase { float phi, fl, rho, gamma, t13; const float *lut, *rgb, *hlgLut, *hlgRgb; };\n")
    out.append("const sCurveCase kCurveCases[] = {" + ",".join(
        f"{{{c[0]}f,{c[1]}f,{c[2]}f,{c[3]}f,{c[4]}f,kCurve{k}Lut,kCurve{k}Rgb,kCurve{k}HlgLut,kCurve{k}HlgRgb}}"
        for k, c in enumerate(cases)) + "};\n")
    for n, (d, b) in enumerate([(0.4, 0.28), (0.9, 0.5), (-0.2, 0.3), (0.05, 0.9)]):
        out.append(arr(f"kGtc{n}", "float", scale_gtc(X256 ** 0.7, d, b), f32))
    hist = rng.random(64) * 0.03
    model = 0.5 + rng.random(64)
    ceil_ = rng.random(64) * 0.05
    window = np.where(np.arange(64) < 20, 1.0, 0.0)
    base = rng.random(64) * 0.01
    out.append(arr("kFitHist", "float", hist, f32))
    out.append(arr("kFitModel", "float", model, f32))
    out.append(arr("kFitCeil", "float", ceil_, f32))
    out.append(arr("kFitWindow", "float", window, f32))
    out.append(arr("kFitBase", "float", base, f32))
    fits = [(0.5, 0.0), (1.5, 0.0), (3.0, 0.0), (30.0, 0.0), (0.5, 0.2), (2.0, 0.3)]
    out.append("const float kFitCases[][2] = {" + ",".join(f"{{{a}f,{b}f}}" for a, b in fits) + "};\n")
    out.append(arr("kFitOut", "float", [fit_range(ceil_, hist, model, a, window, b, base) for a, b in fits], f32))
    kern = (0.28715, 0.4257, 0.28715)
    out.append(arr("kSmoothMidEnds", "float", smooth_middle(hist, kern, 3, True), f32))
    out.append(arr("kSmoothMidKeep", "float", smooth_middle(hist, kern, 2, False), f32))
    sim = Ltm53(0)
    out.append(arr("kDisplayModel", "float", sim.disp, f32))
    out.append(arr("kInverseDisplay", "float", sim.inv, f32))
    out.append(f"constexpr float kDisplayMax = {sim.dmax!r}f;\n")
    cases = []
    for k, (rgb_, g, q, s, ten) in enumerate(scenes()):
        thumb, local, glob = record(rgb_)
        lh, gh = local_hist(local, g)
        w, lum = zone_luma(thumb, ten, s, g)
        lux, ratio, cg, we, mix, enc, ch = PASS[k]
        net = ratio / max(1, cg)
        a, b, c, clip = thumb_hist(thumb, g, net)
        inp = dict(lh=lh, gh=gh, full=global_hist(glob), weight=w, luma=lum, a=a, b=b, c=c, clipped=clip, lux=lux,
                   ratio=ratio, cg=cg, net=net, weight_e=we, mix=mix, tg=1.0, dfr=1.0)
        sim = Ltm53(ch)
        t = TUNING["hlg" if enc == 1 else "sdr"]
        # Two frames: the second carries the first's zone attenuation.
        sim.process(inp, False, False, enc, t)
        lc, mc, lut, rgbc = sim.process(inp, False, False, enc, t)
        wp = white_point(CCM, 1.2, 0.8)
        cells = [(1 - f) * np.eye(3) + f * wp for f in flash_map.ravel()]  # the flash's weights, strength 1
        p = f"kPass{k}"
        for n, v in [("A", a), ("B", b), ("C", c), ("Local", lc), ("Mean", mc), ("Lut", lut), ("Rgb", rgbc),
                     ("Ccm", np.array(cells))]:
            out.append(arr(p + n, "float", v, f32))
        cases.append(f"{{{lux}f,{ratio}f,{cg}f,{we}f,{mix}f,{enc},{ch}u,{clip!r}f,{p}A,{p}B,{p}C,{p}Local,{p}Mean,"
                     f"{p}Lut,{p}Rgb,{p}Ccm}}")
    out.append("struct sPassRef { float lux, ratio, colourGain, weight, flareMix; int encoding; unsigned long channel; "
               "float clipped; const float *a, *b, *c, *local, *mean, *lut, *rgb, *ccm; };\n")
    out.append("const sPassRef kPassRefs[] = {" + ",\n".join(cases) + "};\n")
    out.append(arr("kPassCcm", "float", CCM, f32))
    # Digital flash: scene, channel, desaturate, exposure weight, lux,
    # exposure ratio, colour gain, flare mix, total gain, flash ratio.
    dfs = [(1, 2, 0, 1.5, 20.0, 3.0, 1.0, 0.5, 4.0, 2.5), (2, 0, 1, 1.0, 400.0, 12.0, 1.25, 1.0, 30.0, 15.0),
           (0, 2, 1, 0.5, 90.0, 2.0, 1.0, 0.8, 8.0, 4.0)]
    refs = []
    all_scenes = scenes()
    for n, (k, ch, desat, we, lux, ratio, cg, mix, tg, dfr) in enumerate(dfs):
        rgb_, g, _, s, ten = all_scenes[k]
        thumb, local, glob = record(rgb_)
        lh, gh = local_hist(local, g)
        w, lum = zone_luma(thumb, ten, s, g)
        net = ratio / max(1, cg)
        a, b, c, clip = thumb_hist(thumb, g, net)
        inp = dict(lh=lh, gh=gh, full=global_hist(glob), weight=w, luma=lum, a=a, b=b, c=c, clipped=clip, lux=lux,
                   ratio=ratio, cg=cg, net=net, weight_e=we, mix=mix, tg=tg, dfr=dfr)
        sim = Ltm53(ch)
        t = TUNING["dffc" if ch == 2 else "df"]
        lc, mc, lut, rgbc = sim.process(inp, True, bool(desat), 0, t)
        p = f"kDf{n}"
        for nm, v in [("A", a), ("B", b), ("C", c), ("Local", lc), ("Mean", mc), ("Lut", lut), ("Rgb", rgbc)]:
            out.append(arr(p + nm, "float", v, f32))
        refs.append(f"{{{k},{ch}u,{desat},{we}f,{lux}f,{ratio}f,{cg}f,{mix}f,{tg}f,{dfr}f,{clip!r}f,{p}A,{p}B,{p}C,"
                    f"{p}Local,{p}Mean,{p}Lut,{p}Rgb}}")
    out.append("struct sFlashRef { int scene; unsigned long channel; uint8_t desat; float weight, lux, ratio, "
               "colourGain, flareMix, totalGain, flashRatio, clipped; const float *a, *b, *c, *local, *mean, *lut, "
               "*rgb; };\n")
    out.append("const sFlashRef kFlashRefs[] = {" + ",\n".join(refs) + "};\n")
    with open(sys.argv[1], "w") as fh_:
        fh_.write("".join(out))


main()
