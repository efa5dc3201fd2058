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
    with open(sys.argv[1], "w") as fh_:
        fh_.write("".join(out))


main()
