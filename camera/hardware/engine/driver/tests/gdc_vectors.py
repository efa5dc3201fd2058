#!/usr/bin/env python3
"""Reference tables of the back-end scaler's distortion correction, in
numpy: for each case (a lens model B of r^2 coefficients in percent, its
strength and weight, the radius limit, the pixel pitch and a frame's
geometry) the radial table the warp microcontroller reads: sample radii
k x step, the model's corrected radii (past the limit radius continued at
a constant offset), their inversion by linear interpolation and the
displacements in fixed point with the fraction bits their largest needs;
written as a C++ include: header fields and 256 entries a case.

    gdc_vectors.py OUT.inc"""
import sys

import numpy as np

# name, model B polynomial (c0..c2), weighted c1, weight, strength, limit mm,
# pitch um, sensor w h, crop x y w h, input w h, window x y w h, output w h
CASES = [
    ("barrel", (0.0, 1.0, 0.0), 0.0, 0.0, 1.0, 10.0, 1.0, 4032, 3024, 0, 0, 4032, 3024, 4032, 3024, 0, 0, 4032, 3024,
     4032, 3024),
    ("pincushion_half", (0.0, -1.5, 0.2), 0.5, 2.0, 0.5, 10.0, 1.4, 4032, 3024, 0, 0, 4032, 3024, 2016, 1512, 0, 0,
     2016, 1512, 1920, 1440),
    ("limited", (0.0, 2.0, 0.0), 0.0, 0.0, 1.0, 1.5, 1.0, 4032, 3024, 96, 144, 3840, 2736, 3840, 2736, 64, 32, 3712,
     2672, 1920, 1080),
]


def half_away(v):
    return np.trunc(v + np.where(v > 0, 0.5, -0.5))


def corrected(r, poly, weighted, weight, strength, limit):
    rc = np.minimum(r, limit)
    u = rc * rc
    p = sum(c * u ** k for k, c in enumerate(poly))
    q = weighted * u
    return r / (1 + (p + weight * q) * strength / 100)


def table(case):
    (_, poly, weighted, weight, strength, limit, pitch, sw, sh, cx, cy, cw, ch, nw, nh, ox, oy, zw, zh, dw,
     dh) = case
    p = pitch * 0.001
    C = np.array([(sw - 1) * 0.5, (sh - 1) * 0.5])
    m, s, n = np.array([cx, cy], float), np.array([cw, ch], float), np.array([nw, nh], float)
    o, z, d = np.array([ox, oy], float), np.array([zw, zh], float), np.array([dw, dh], float)
    t = (C - m) * n / s
    x = [o[0], o[0] + np.ceil(d[0] / 32) * 32 * z[0] / d[0]]
    y = [o[1], o[1] + np.ceil(d[1] / 32) * 32 * z[1] / d[1]]
    rin = np.trunc(max(np.hypot(a - t[0], b - t[1]) for a in x for b in y))
    v = int(half_away(rin * 16))
    K = v.bit_length()
    step = 0 if K < 12 else (1 << (K - 4)) >> 8
    far = max(np.hypot(a - C[0], b - C[1]) for a in (0, sw - 1) for b in (0, sh - 1))
    for a in x:
        for b in y:
            sx = float(int(max(0.0, a * s[0] / n[0] + m[0])))
            sy = float(int(max(0.0, b * s[1] / n[1] + m[1])))
            far = max(far, np.hypot(sx - C[0], sy - C[1]))
    L = min(far * p, limit)
    scale = s[0] / n[0]
    R = np.arange(256) * float(step)
    X = R * scale * p
    Y = corrected(X, poly, weighted, weight, strength, limit)
    beyond = np.nonzero(X > L)[0]
    if beyond.size:
        k = beyond[0]
        Y[k + 1:] = X[k + 1:] + (Y[k] - X[k])
    D = Y / p / scale
    delta = np.zeros(256)
    if step:
        j = 1
        for i in range(256):
            while j <= 254 and R[i] > D[j]:
                j += 1
            U = R[j - 1] + (R[j] - R[j - 1]) * (R[i] - D[j - 1]) / (D[j] - D[j - 1])
            delta[i] = U - R[i]
    c = int(np.ceil(np.abs(delta).max()))
    f = 19 - c.bit_length() if c else 19
    entries = half_away(delta * 2.0 ** (f - 4)).astype(np.int64)
    return K + 3, f, int(half_away(t[0] * 16)), int(half_away(t[1] * 16)), entries


def main(out):
    lines = ["// Made by gdc_vectors.py: numpy's distortion-correction tables.", "struct sGdcVector {",
             "    const char* name;", "    double poly[3], weighted1, weight, strength, limit, pitch;",
             "    uint32_t geometry[14];", "    uint32_t radiusShift, fractionBits;", "    int32_t centre[2];",
             "    int16_t entry[256];", "};", "const sGdcVector kGdcVectors[] = {"]
    for case in CASES:
        shift, f, tx, ty, e = table(case)
        name, poly, weighted, weight, strength, limit, pitch = case[:7]
        geometry = ", ".join(str(v) for v in case[7:])
        lines.append(f'    {{"{name}", {{{", ".join(repr(float(v)) for v in poly)}}}, {weighted!r}, {weight!r}, '
                     f'{strength!r}, {limit!r}, {pitch!r}, {{{geometry}}}, {shift}, {f}, {{{tx}, {ty}}},')
        lines.append("     {" + ", ".join(str(int(v)) for v in e) + "}},")
    lines.append("};")
    with open(out, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
