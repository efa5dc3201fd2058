# The defocus histogram's statistics by numpy, on random histograms: the
# location of a percentile is where the cumulative mass, rising linearly
# across each bin's four lens units centred on the bin's location, reaches
# the share (np.interp over the cumulative sums), held between the first
# and last counted bins; the percentile of a location is the cumulative
# mass interpolated at it; a weighted sum is the dot product of the
# weights with the inputs' masses and tile totals.
import sys

import numpy as np

rng = np.random.default_rng(105)
BINS = 93
LOC = -184.0 + 4.0 * np.arange(BINS, dtype=np.float64)


def location_of_percentile(mass, counts, p):
    total = mass.sum()
    if total == 0:
        return 0.0
    cum = np.concatenate(([0.0], np.cumsum(mass)))
    edges = np.concatenate(([LOC[0] - 2.0], LOC + 2.0))
    # The first bin whose mass takes the cumulative sum past the share.
    target = total * min(max(p, 0.0), 100.0) / 100.0
    k = int(np.argmax(cum[1:] > target)) if np.any(cum[1:] > target) else None
    if k is None:
        x = LOC[np.nonzero(counts)[0][-1]]
    else:
        x = float(np.interp(target, cum[k:k + 2], edges[k:k + 2]))
    nz = np.nonzero(counts)[0]
    lo, hi = (LOC[nz[0]], LOC[nz[-1]]) if len(nz) else (0.0, 0.0)
    return float(min(max(x, lo), hi))


def percentile_of_location(mass, x):
    total = mass.sum()
    if total == 0:
        return 50.0
    cum = np.cumsum(mass)
    return float(np.interp(x, LOC + 2.0, cum) * 100.0 / total)


rows = []
for case in range(24):
    lo = int(rng.integers(0, 80))
    hi = int(rng.integers(lo + 1, BINS))
    hists = []
    for _ in range(2):
        count = np.zeros(BINS)
        count[lo:hi] = rng.uniform(0.5, 6.0, hi - lo).round(2)
        count[rng.random(BINS) < 0.2] = 0.0  # gaps
        weighted = (count * rng.uniform(0.5, 3.0, BINS)).round(2)
        conf = (count * rng.uniform(100, 2000, BINS)).round(0)
        hists.append((conf, count, weighted, float(rng.integers(1, 128))))
    w = rng.uniform(0.0, 1.0, 2).round(3)
    if case % 5 == 0:
        w[1] = 0.0
    conf = w[0] * hists[0][0] + w[1] * hists[1][0]
    count = w[0] * hists[0][1] + w[1] * hists[1][1]
    weighted = w[0] * hists[0][2] + w[1] * hists[1][2]
    tiles = float(np.dot(w, [hists[0][3], hists[1][3]]))
    p = round(float(rng.uniform(0, 100)), 1)
    x = round(float(rng.uniform(-190, 190)), 1)
    rows.append((hists, w, tiles, p, x, location_of_percentile(count, count, p),
                 location_of_percentile(weighted, count, p), percentile_of_location(count, x),
                 float(count.sum()), float(weighted.sum()), float(conf.sum())))

with open(sys.argv[1], "w") as out:
    out.write("struct HistogramCase { float conf[2][93], count[2][93], weighted[2][93], tiles[2], w[2]; float sumTiles,"
              " p, x, locCount, locWeighted, pctCount, countTotal, weightedTotal, confTotal; };\n")
    out.write("const HistogramCase kHistogramCases[] = {\n")
    f = lambda a: ", ".join("%.9g" % v for v in a)
    for hists, w, tiles, p, x, lc, lw, pc, ct, wt, cf in rows:
        out.write("  {{{%s}, {%s}}, {{%s}, {%s}}, {{%s}, {%s}}, {%s, %s}, {%s}, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g,"
                  " %.9g, %.9g},\n" % (f(hists[0][0]), f(hists[1][0]), f(hists[0][1]), f(hists[1][1]), f(hists[0][2]),
                                       f(hists[1][2]), "%.9g" % hists[0][3], "%.9g" % hists[1][3], f(w), tiles, p, x,
                                       lc, lw, pc, ct, wt, cf))
    out.write("};\n")
