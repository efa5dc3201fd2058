#!/usr/bin/python3
"""numpy's noise tables for camera/foundation/services/tests/noise_model_test.cpp: a model
(g, A, B as reals) at the 33 grid levels, the digital gain's folding and
the custom levels' interpolation, printed as C++ initialisers."""
import numpy as np

GRID = np.array([0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192,
                 224, 256, 320, 384, 448, 512, 640, 768, 896, 1023], dtype=np.float64)
K64, K1 = float(np.float32(1.0158731)), float(np.float32(0.015873017))


def table(g, a, b, k):
    s1 = np.sqrt(max(0.0, a * a * K64 - b * b * K1))
    s2 = np.sqrt(max(0.0, b * b * K64 - a * a * K64))
    inv = 1.0 / g if g > 0 else 0.0
    return np.floor(g * 4194304.0 * np.sqrt(s2 * s2 + k * k * s1 * s1 + k * GRID * inv) + 0.5).astype(np.int64)


def fold(t, u5):
    """The digital gain's points, the lowest dropped, the grid read again."""
    lev = (GRID.astype(np.int64) * 256) // u5
    val = (t * 256) // u5
    drop = ((u5 >> 2) + 128) >> 8
    lev, val = lev[drop:], val[drop:]
    out = []
    for x in GRID.astype(np.int64):
        if x <= lev[0]:
            a, b = 0, 1
        elif x >= lev[-1]:
            a, b = len(lev) - 2, len(lev) - 1
        else:
            b = int(np.argmax(lev >= x))
            a = b - 1
        if lev[b] == lev[a]:
            out.append(int(val[a]))
        else:
            out.append(int(val[a] + (val[b] - val[a]) * (x - lev[a]) / (lev[b] - lev[a])))
    return np.array(out)


def custom(t, levels):
    out = []
    for v in levels:
        if v == 0:
            out.append(int(t[0]))
        elif v >= 1023:
            out.append(int(t[32]))
        else:
            j = int(np.argmax(GRID >= v))
            lo, hi = int(GRID[j - 1]), int(GRID[j])
            out.append((int(t[j - 1]) * (hi - v) + int(t[j]) * (v - lo)) // (hi - lo))
    return out


def show(name, v):
    print(f"const uint32_t {name}[] = {{" + ", ".join(str(int(x)) for x in v) + "};")


t4 = table(2.0, 1.0, 2.0, 4.0)
t1 = table(2.0, 1.0, 2.0, 1.0)
show("kStep4", t4)
show("kFolded1024", fold(t1, 1024))
show("kCustom", custom(t4, [0, 1, 3, 500, 1023, 2000]))
show("kLoudA", table(2.0, 3.0, 1.5, 1.0))
