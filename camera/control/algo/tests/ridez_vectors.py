#!/usr/bin/env python3
# Writes the block-setup controller's default curves, computed by numpy
# (Debian's python3-numpy) from the BT.709 transfer function.
import sys

import numpy as np

x = np.arange(257) / 256.0
forward = np.where(x < 0.018, 4.5 * x, 1.099 * x ** 0.45 - 0.099)
inverse = np.where(x < 0.081, x / 4.5, ((x + 0.099) / 1.099) ** (1 / 0.45))


def ints(name, values):
    return "static const unsigned %s[] = {%s};\n" % (name, ", ".join(str(int(v)) for v in values))


with open(sys.argv[1], "w") as out:
    out.write(ints("kForwardWant", np.floor(65535 * forward + 0.5)))
    out.write(ints("kInverseWant", np.floor(65536 * inverse + 0.5)))
