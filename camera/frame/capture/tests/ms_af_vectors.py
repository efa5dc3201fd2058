# The master/slave focus line of 20 synthetic pairs, by numpy's
# least-squares fit: pairs on slave = offset + 2.72 x master (the default
# slope, which the default configuration keeps) at offsets near the
# calibration's -4.2, the masters spread over 1..9 mm (the test widens the
# valid ranges: over the default 0.09 mm the floats' rounding alone moves
# the fitted slope by some 1e-6), rounded to float as the firmware takes
# them.
import sys

import numpy as np

rng = np.random.default_rng(11)
cases = []
for offset in (-4.195, -4.21, -4.2):
    master = np.float32(rng.uniform(1.0, 9.0, 20))
    slave = np.float32(offset + 2.72 * master.astype(np.float64))
    slope, intercept = np.polyfit(master.astype(np.float64), slave.astype(np.float64), 1)
    cases.append((master, slave, slope, intercept))

with open(sys.argv[1], "w") as out:
    out.write("struct MsFitCase { float master[20]; float slave[20]; double slope; double offset; };\n")
    out.write("const MsFitCase kMsFitCases[] = {\n")
    for master, slave, slope, intercept in cases:
        out.write("  {{%s},\n   {%s},\n   %.17g, %.17g},\n" % (
            ", ".join("%.9gf" % x for x in master), ", ".join("%.9gf" % x for x in slave), slope, intercept))
    out.write("};\n")
