#!/usr/bin/env python3
"""Reference answers for the lens control maths and the blaslite kernels,
written as C arrays: scipy's zero-order-hold and bilinear discretisations,
numpy's polynomial roots and column-major products."""
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aps_design  # noqa: E402

T = 0.001


def arr(name, values):
    flat = np.asarray(values, dtype=np.float64).ravel()
    body = ", ".join(repr(float(v)) for v in flat)
    return "const double %s[] = {%s};\n" % (name, body)


def resonance(f0, zeta):
    w = 2 * np.pi * f0
    return w, [w * w], [1, 2 * zeta * w, w * w]


def plant_rows():
    """f0, Q, pole0 (re, im), pole1 (re, im), zoh zero."""
    rows = []
    for f0 in (55, 75, 95):
        for q in (5, 15):
            zeta = float(np.float32(0.5) / np.float32(q))
            _, num, den = resonance(f0, zeta)
            b, a, _ = signal.cont2discrete((num, den), T, method="zoh")
            b = np.trim_zeros(np.ravel(b), "f")
            poles = sorted(np.roots(a), key=lambda p: -p.imag)
            zero = -b[1] / b[0]
            rows.append([f0, q, poles[0].real, poles[0].imag, poles[1].real, poles[1].imag, zero])
    return rows


def inner_loop_rows():
    """f0, Q, c, g, then the three discrete poles (re, im) sorted by angle."""
    rows = []
    for f0, q, c, g in ((75, 5, -0.5095, 3.7738), (85, 0.9 / 1.0, -0.5095, 3.7738), (60, 1.0, -0.3, 5.25)):
        f = np.float32
        w = f(2 * np.pi * f0)
        zeta = f(0.5) / f(q)
        k = f(10000) * (f(1) + f(c)) / (f(1) - f(c))
        zw2 = f(2) * zeta * w
        a = float(zw2 + k)
        bb = float(w * w + zw2 * k + w * w * f(1.325 * f(g)))
        d = float(w * w * k)
        poles = sorted(np.exp(np.roots([1, a, bb, d]) * T), key=lambda p: (round(p.real, 9), p.imag))
        rows.append([f0, q, c, g] + [v for p in poles for v in (p.real, p.imag)])
    return rows


def state_space_rows():
    """f0, ζ, a11, a12, a21, a22, b1, b2."""
    rows = []
    for f0, zeta in ((55, 0.1), (75, 0.5 / 15), (95, 0.9), (70, 1.5)):
        w = 2 * np.pi * f0
        A = np.array([[0, 1], [-w * w, -2 * zeta * w]])
        B = np.array([[0], [w * w]])
        ad, bd, _, _, _ = signal.cont2discrete((A, B, np.array([[1, 0]]), np.array([[0]])), T, method="zoh")
        rows.append([f0, zeta, ad[0][0], ad[0][1], ad[1][0], ad[1][1], bd[0][0], bd[1][0]])
    return rows


def tustin_rows():
    """fc, gain, k, p of gain/(τs + 1)."""
    rows = []
    for fc, gain in ((80, 1.0), (150, 2.5), (20, 1.0), (400, 0.5)):
        tau = float(np.float32(0.5 / (np.pi * fc)))
        b, a = signal.bilinear([gain], [tau, 1], fs=1 / T)
        rows.append([fc, gain, b[0], -a[1]])
    return rows


def lead_rows():
    """k, τ, lead k, lead p of k·τs/(τs + 1)."""
    rows = []
    for k, tau in ((0.9, 0.00166494446), (2.0, 0.043866761), (-1.5, 0.0004)):
        b, a = signal.bilinear([k * tau, 0], [tau, 1], fs=1 / T)
        rows.append([k, tau, b[0], -a[1]])
    return rows


def inner_lead_rows():
    """g, b, Tb, lead k, lead p: the discrete lead with the continuous gain at 1 Hz."""
    rows = []
    for g, b, tb in ((3.7738, -0.5095, 0.0001), (6.0, 0.2, 0.0002)):
        w = np.float32((2.0 / tb) * (b - 1) / (b + 1))
        G = 2 * g / (b + 1)
        p = np.exp(float(w) * T)
        s = 2j * np.pi
        ma = abs(G * s / (s - float(w)))
        e = np.exp(2j * np.pi * T)
        md = abs((e - 1) / (e - p))
        rows.append([g, b, tb, ma / md, p])
    return rows


def closed_loop_step(steps=200):
    """The fixture lens (80 Hz, Q 5, its position cubic, 20 um of sag) under
    v01 from rest at zero drive, the target 25600 (100 um, 1/256 um) above
    the start: the lens position above the start (um) after every 1 ms
    sample. The controller from the documented design; the lens held at
    each sample's drive (zero-order hold, scipy's cont2discrete)."""
    cubic, sag, q8 = (0, 1.5, 0.002, -0.00001), 20.0, 256
    w, zeta = 2 * np.pi * 80, 0.5 / 5
    ad, bd, _, _, _ = signal.cont2discrete((np.array([[0, 1], [-w * w, -2 * zeta * w]]), np.array([[0], [w * w]]),
                                            np.eye(2), np.zeros((2, 1))), T, method="zoh")
    rest = lambda ma: cubic[0] + ma * (cubic[1] + ma * (cubic[2] + ma * cubic[3])) - sag
    A, B, C, D = aps_design.member(aps_design.MEMBERS[0])
    x = np.zeros(A.shape[0])
    z = np.array([rest(0), 0.0])
    offset = int(z[0] * q8)
    out = []
    for _ in range(steps):
        u = np.array([25600.0, float(int(z[0] * q8) - offset)])
        y = C @ x + D @ u
        x = A @ x + B @ u
        drive = int(np.clip(np.trunc(y), -1023, 1023))
        z = ad @ z + bd.ravel() * rest(drive * aps_design.MA_PER_CODE)
        out.append(z[0] - rest(0))
    return out


SHAPES = ((4, 4), (5, 5), (8, 8), (9, 9), (4, 2), (4, 3), (5, 2), (8, 2), (9, 2))
MM = ((3, 3, 3), (5, 6, 7), (9, 4, 2))


def blas_vectors(rng):
    """Per shape: A (R·C, column-major), x (9), y0 (9), y after 111 (R), y after 112 (C)."""
    out = []
    for r, c in SHAPES:
        a = rng.uniform(-2, 2, r * c).astype(np.float32)
        x = rng.uniform(-2, 2, 9).astype(np.float32)
        y0 = rng.uniform(-2, 2, 9).astype(np.float32)
        m = a.astype(np.float64).reshape(c, r).T  # a stored row of R floats is one column
        yn = y0[:r] + m @ x[:c]
        yt = y0[:c] + m.T @ x[:r]
        out.append((a, x, y0, yn, yt))
    return out


def mm_vectors(rng):
    """Per size and (ta, tb): A, B, C0 and C after, all column-major."""
    out = []
    for m, n, k in MM:
        for ta in (111, 112):
            for tb in (111, 113):
                a = rng.uniform(-2, 2, m * k).astype(np.float32)
                b = rng.uniform(-2, 2, k * n).astype(np.float32)
                c0 = rng.uniform(-2, 2, m * n).astype(np.float32)
                opa = a.reshape(k, m).T if ta == 111 else a.reshape(m, k)  # stored K × M otherwise
                opb = b.reshape(n, k).T if tb == 111 else b.reshape(k, n)
                c = c0.reshape(n, m).T + opa.astype(np.float64) @ opb.astype(np.float64)
                out.append(([m, n, k, ta, tb], a, b, c0, c.T.ravel()))
    return out


def thermistor_rows():
    """The CS40L60's lens thermistor: codes 10, 20 and 5 through B = 3435,
    T0 = 298.15 K, R0 = 10 and a 1.5 degree offset, in degrees Celsius."""
    b, t0, r0, dt = 3435.0, 298.15, 10.0, 1.5
    codes = np.array([10.0, 20.0, 5.0])
    r = codes * 1000.0 / 1024.0
    return np.column_stack([codes, dt + b * t0 / (b + t0 * np.log(r / r0)) - 273.15])


def main():
    rng = np.random.default_rng(127)
    text = "// Generated by tools/camera/lens_vectors.py.\n"
    text += arr("kPlantRows", plant_rows()) + "constexpr size_t kPlantCols = 7;\n"
    text += arr("kInnerLoopRows", inner_loop_rows()) + "constexpr size_t kInnerLoopCols = 10;\n"
    text += arr("kStateSpaceRows", state_space_rows()) + "constexpr size_t kStateSpaceCols = 8;\n"
    text += arr("kTustinRows", tustin_rows()) + arr("kLeadRows", lead_rows())
    text += arr("kInnerLeadRows", inner_lead_rows())
    text += arr("kApsStepUm", closed_loop_step())
    text += arr("kThermistorRows", thermistor_rows())
    blas = blas_vectors(rng)
    text += arr("kBlasShapes", SHAPES)
    for i, (a, x, y0, yn, yt) in enumerate(blas):
        text += arr("kBlasA%d" % i, a) + arr("kBlasX%d" % i, x) + arr("kBlasY%d" % i, y0)
        text += arr("kBlasN%d" % i, yn) + arr("kBlasT%d" % i, yt)
    text += "const double* const kBlasCases[][5] = {%s};\n" % ", ".join(
        "{kBlasA%d, kBlasX%d, kBlasY%d, kBlasN%d, kBlasT%d}" % ((i,) * 5) for i in range(len(blas)))
    mm = mm_vectors(rng)
    for i, (dims, a, b, c0, c) in enumerate(mm):
        text += arr("kMmDims%d" % i, dims) + arr("kMmA%d" % i, a) + arr("kMmB%d" % i, b)
        text += arr("kMmC%d" % i, c0) + arr("kMmR%d" % i, c)
    text += "const double* const kMmCases[][5] = {%s};\n" % ", ".join(
        "{kMmDims%d, kMmA%d, kMmB%d, kMmC%d, kMmR%d}" % ((i,) * 5) for i in range(len(mm)))
    with open(sys.argv[1], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
