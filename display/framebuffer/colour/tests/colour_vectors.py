"""Reference values for the colour maths tests, written as a C++ include.

The transfer functions are computed by numpy twice: with the table-driven
power function as the firmware defines it (its own tables, six significant
digits), and with numpy's exact power, for a looser sanity bound. The 3x3
inversions are numpy's. Run by Debian's python3, which has python3-numpy.
"""
import sys

import numpy as np

EXPONENTS = {
    "srgb_decode": 2.4, "srgb_encode": 1 / 2.4, "pq_decode1": 1 / 78.84375, "pq_decode2": 1 / 0.1593017578125,
    "pq_encode1": 0.1593017578125, "pq_encode2": 78.84375, "g22_decode": 2.2, "g22_encode": 1 / 2.2,
    "g196_decode": 1 / 0.50996, "g196_encode": 0.50996,
}


def six(v):
    return np.float64(float("%.6g" % v))


TABLES = {}
for name, e in EXPONENTS.items():
    bases = 1 - np.power(2.0, -np.arange(1, 13, dtype=np.float64))
    TABLES[name] = [(six(b), six(np.power(b, e))) for b in bases]


def power_approx(name, x):
    if x > 1:
        return 1 / power_approx(name, 1 / x)
    if x == 0:
        return 0.0
    r, y = np.float64(1), np.float64(x)
    for b, p in TABLES[name]:
        while y <= b:
            y = y / b
            r = r * p
    b11, p11 = TABLES[name][11]
    return r * (1 - (1 - y) / (1 - b11) * (1 - p11))


def odd(f):
    return lambda x: -f(-x) if x < 0 else f(x)


def srgb_encode(x, pw):
    return 12.92 * x if x < 0.0031308 else 1.055 * pw("srgb_encode", x) - 0.055


def srgb_decode(x, pw):
    return x / 12.92 if x <= 0.04045 else pw("srgb_decode", (x + 0.055) / 1.055)


def pq_encode(x, pw):
    y = pw("pq_encode1", x)
    return pw("pq_encode2", (18.8515625 * y + 0.8359375) / (18.6875 * y + 1))


def pq_decode(x, pw):
    y = pw("pq_decode1", min(x, 1.0))
    if y - 0.8359375 <= 0:
        return 0.0
    return pw("pq_decode2", (y - 0.8359375) / (18.8515625 - 18.6875 * y))


def g196_encode(x, pw):
    return 16 * x if x < 0.00349 else pw("g196_encode", x)


def g196_decode(x, pw):
    return 0.0625 * x if x < 0.055838 else pw("g196_decode", x)


FUNCTIONS = [  # by transfer-function number
    ("srgbEncode", srgb_encode), ("srgbDecode", srgb_decode), ("identityTransfer", lambda x, pw: x),
    ("gamma196Encode", g196_encode), ("gamma196Decode", g196_decode), ("pqEncode", pq_encode),
    ("pqDecode", pq_decode), ("gamma22Encode", lambda x, pw: pw("g22_encode", x)),
    ("gamma22Decode", lambda x, pw: pw("g22_decode", x)), ("gamma24Decode", lambda x, pw: pw("srgb_decode", x)),
]


def exact(name, x):
    return np.power(np.float64(x), EXPONENTS[name]) if x > 0 else 0.0


INPUTS = [-0.75, -0.01, 0.0, 1e-6, 0.001, 0.0031307, 0.0031309, 0.02, 0.04045, 0.0405, 0.1, 0.18, 0.25, 0.333,
          0.5, 0.61, 0.75, 0.9, 0.99, 0.9999, 1.0, 1.5, 4.0]

rng = np.random.default_rng(5)
MATRICES = [np.array([[2, 0, 0], [0, 2, 0], [0, 0, 2]], dtype=np.float64),
            np.array([[0.6, 0.3, 0.1], [0.2, 0.7, 0.1], [0.05, 0.15, 0.8]]),
            np.array([[1.2249, -0.2247, 0.0], [-0.0420, 1.0419, 0.0], [-0.0197, -0.0786, 1.0979]])]
while len(MATRICES) < 8:
    m = rng.uniform(-2, 2, (3, 3))
    if abs(np.linalg.det(m)) > 0.5:
        MATRICES.append(m)


def main(out):
    lines = ["// Written by colour_vectors.py: numpy's reference values.",
             "struct TransferVector { unsigned function; double x, table, exact; };",
             "const TransferVector kTransferVectors[] = {"]
    for number, (name, f) in enumerate(FUNCTIONS):
        for x in INPUTS:
            table = odd(lambda v: f(v, power_approx))(x)
            ex = odd(lambda v: f(v, exact))(x)
            lines.append("    {%d, %r, %r, %r},  // %s" % (number, x, float(table), float(ex), name))
    lines.append("};")
    lines.append("struct InverseVector { double in[9], out[9]; };")
    lines.append("const InverseVector kInverseVectors[] = {")
    for m in MATRICES:
        inv = np.linalg.inv(m)
        lines.append("    {{%s}, {%s}}," % (", ".join(repr(float(v)) for v in m.flat),
                                            ", ".join(repr(float(v)) for v in inv.flat)))
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
