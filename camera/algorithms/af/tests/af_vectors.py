# The Gaussian fit of the peak predictor with fit quality, by numpy's
# polynomial fit of the logarithm through the three points around the top
# (one mirrored at an end), on noisy Gaussian focus curves.
import sys

import numpy as np

rng = np.random.default_rng(7)


def points(v, pos):
    k = 0
    for i in range(1, len(v)):
        if v[i] > v[k] or (v[i] == v[k] and pos[i] > pos[k]):
            k = i
    lo = [i for i in range(len(v)) if pos[i] < pos[k]]
    up = [i for i in range(len(v)) if pos[i] > pos[k]]
    lo = max(lo, key=lambda i: pos[i]) if lo else None
    up = min(up, key=lambda i: pos[i]) if up else None
    x0, y0 = pos[k], v[k]
    x1, y1 = (pos[lo], v[lo]) if lo is not None else (x0 - abs(pos[up] - x0), v[up])
    x2, y2 = (pos[up], v[up]) if up is not None else (x0 + abs(x0 - x1), y1)
    return k, np.array([x0, x1, x2], float), np.array([y0, y1, y2], float)


def fit(v, pos):
    k, x, y = points(v, pos)
    a, b, c = np.polyfit(x, np.log(y), 2)
    sigma = np.sqrt(-1 / (2 * a))
    mu = -b / (2 * a)
    g = np.exp(-0.5 * ((np.array(pos, float) - mu) / sigma) ** 2)
    mse = np.mean((np.array(v) / v[k] - g) ** 2)
    snr = 20 * np.log10(1 / np.sqrt(mse))
    r = int(np.floor(min(max(mu, 0.0), 255.0) + 0.5))
    return r, snr, mse


rows = []
for case in range(40):
    n = int(rng.integers(5, 12))
    pos = sorted(rng.choice(256, size=n, replace=False).tolist())
    peak = float(rng.uniform(-40, 300))
    sigma = float(rng.uniform(20, 80))
    noise = float(rng.choice([0.0, 0.01, 0.05]))
    v = [1e6 * np.exp(-0.5 * ((p - peak) / sigma) ** 2) * (1 + noise * rng.standard_normal()) + 10 for p in pos]
    r, snr, mse = fit(v, pos)
    rows.append((pos, v, r, snr, mse))

with open(sys.argv[1], "w") as out:
    out.write("struct GaussCase { int n; uint16_t pos[12]; double v[12]; int result; double snr; double mse; };\n")
    out.write("const GaussCase kGaussCases[] = {\n")
    for pos, v, r, snr, mse in rows:
        out.write("  {%d, {%s}, {%s}, %d, %.17g, %.17g},\n" % (
            len(pos), ", ".join(map(str, pos)), ", ".join("%.17g" % x for x in v), r, snr, mse))
    out.write("};\n")
