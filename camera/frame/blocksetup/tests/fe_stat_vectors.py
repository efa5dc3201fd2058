#!/usr/bin/env python3
# Writes the statistics set-up's reference values, computed by numpy
# (Debian's python3-numpy): the input gain split for a sweep of exposure
# gain factors and the luma weights of a set of colour matrices.
import sys

import numpy as np

third = np.arange(0, 20000, 37, dtype=np.int64)
g = np.floor(third.astype(np.float64) * 16.0 * 256.0 / 289.0 + 0.5).astype(np.int64)
v = np.where(g < 65536, 256, g * 256 // 65535)
iblc = np.where(g < 65536, g, 0xFFFF)

rng = np.random.default_rng(52)
ccm = rng.integers(-8192, 8192, size=(64, 9), dtype=np.int64)
ccm[0] = 0
ccm[1] = -ccm[1].__abs__()
sums = np.maximum(ccm.reshape(-1, 3, 3).sum(axis=1), 0)
total = sums.sum(axis=1, keepdims=True)
weights = np.where(total > 0, sums * 2048 // np.where(total > 0, total, 1), 0)


def ints(name, values, kind="unsigned"):
    return "static const %s %s[] = {%s};\n" % (kind, name, ", ".join(str(int(x)) for x in np.ravel(values)))


with open(sys.argv[1], "w") as out:
    out.write(ints("kThird", third))
    out.write(ints("kGainWant", g))
    out.write(ints("kVWant", v))
    out.write(ints("kIblcWant", iblc))
    out.write(ints("kCcm", ccm, "short"))
    out.write(ints("kWeightWant", weights))
