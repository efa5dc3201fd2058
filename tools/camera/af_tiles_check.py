#!/usr/bin/python3
"""The dense AF tile tables the firmware reads against numpy and scipy.

    af_tiles_check.py LOG DIR P

LOG is the camera image's output of K71x's one-shot focus on bars sharp at
lens position P (--scene B:T:fP --rear-scene --stats --dump DIR): the
statistics block's line naming the grid its AF tile areas were written by
("stats block 0: AF tiles C x R of IX x IY from (X0, Y0) in a W x H frame,
integral on"), each frame's "lens: frame S position L" (the lens the
sensor frame was painted at) and "rear metadata: frame F, ..., sensor
frame S". DIR holds each metadata frame's statistics section
(stats-FFFFFF.bin) with the dense AF tile areas behind it.

Per frame, the header's tile counts (u16 at 528 and 530) are the grid's C
and R, its dense-AF words (u32 at 540) 1, 0, 0, 0, and its three areas
(offset and size, u32, at 16352, 16368 and 16384) have room for C x R
records of 40, 56 and 36 bytes, on 64-byte boundaries inside the section. The raw
area's first four u64 of a record are the tile's four colour-plane
filters (plane k the 2 x 2 quad's k-th site in raster order), the
Bayer-Y area's four its luma filters, all four the same sum; the
camera-Y area and every record's other words are 0. Both tables must be
summed-area tables: entry (c, r) the sum over tiles 1..c x 1..r, so that
taking back the entries to the left, above and at the upper left leaves
no tile below 0, and each tile's plane sum within 30 % of the frame's
mean (the bars are the same on every tile; the noise makes the rest).

The reference: the bars 1 + 0.5 sin(2 pi x / 8) of the W-pixel row,
blurred by scipy.ndimage.gaussian_filter with sigma = 0.04 |L - P| pixels
(at most 8); plane k of tile c takes the absolute differences of its
sites two columns apart inside the tile (columns X0 + c IX + (k & 1),
every second). The sensor's noise adds a normal deviation s to each
difference, so a difference d reads as the folded normal's mean
s sqrt(2 / pi) exp(-d^2 / 2 s^2) + d (1 - 2 Phi(-d / s)). Over the frames,
each plane's mean tile sum must be g times the mean of those over its
tile's differences plus o (the upper neighbours' differences, noise
only), g, s and o fitted by scipy's least squares, with no frame off by
more than 3 % of the sums' range; so must the luma table's, against the
two green planes' terms together. Planes 0 and 3, the mosaic's two greens,
see the same light: their gains agree within 5 %. Each plane's highest mean is at a frame
painted nearest P (of the frames within 1 % of it).

The AF core scores the dense grid's DEFAULT region, so the header says
where it lies on the grid: the grid words (u32 at 556: x0, y0, x1, y1,
tile width and height, columns, rows) are the line's grid; the region
(u32 at 16420) is the central half of the grid's; its window counts (at
588, 604 and 748) are 5, 3 and 15, and its windows (tile corner tables at
764, 3836, 6908, 9980 for columns and 1788, 4860, 7932, 11004 for rows;
widths and heights at 13052 and 14076) split its tiles (first the tile
its top left lies in, last the one its bottom right ends in, grown by
one alternately at the end and the start until each window holds the
same whole number of tiles, at least 3) into equal runs in raster order,
each window as wide and high as its tiles. Each window's score is what
the core takes from the luma table: the summed-area rectangle of its
corners times 2^21 over its quads (width x height / 4); their mean must
be that of the same tiles summed one by one (within 1 %) and highest at
a frame painted nearest P. Exit 1 on any difference, or when fewer than
12 frames or 4 lens positions were checked.
"""
import math
import os
import re
import sys

import numpy as np
from scipy.ndimage import gaussian_filter
from scipy.optimize import least_squares
from scipy.stats import norm

PERIOD, PER_STEP, MAX_SIGMA = 8, 0.04, 8.0
TOLERANCE, SPREAD, GREENS = 0.03, 0.30, 0.05
COUNTS_AT, WORDS_AT, AREAS_AT = 528, 540, (16352, 16368, 16384)
RECORD_BYTES = (40, 56, 36)
GRID_AT, REGION_AT, ROI_AT = 556, 16420, 588
CORNER_COLUMNS, CORNER_ROWS = (764, 3836, 6908, 9980), (1788, 4860, 7932, 11004)
WIDTHS_AT, HEIGHTS_AT, WINDOWS = 13052, 14076, (5, 3)


def profile(width, lens, focus):
    sigma = min(PER_STEP * abs(lens - focus), MAX_SIGMA)
    bars = 1.0 + 0.5 * np.sin(2 * np.pi * np.arange(width) / PERIOD)
    if sigma <= 0.01:
        return bars
    return gaussian_filter(bars, sigma, mode="reflect", truncate=math.ceil(4 * sigma) / sigma)


def plane_differences(row, grid, k):
    columns, _, ix, _, x0, _ = grid
    parts = [np.diff(row[x0 + c * ix + (k & 1):x0 + (c + 1) * ix:2]) for c in range(columns)]
    return np.abs(np.concatenate(parts))


def folded(d, s):
    s = abs(s) + 1e-12
    return s * math.sqrt(2 / math.pi) * np.exp(-d * d / (2 * s * s)) + d * (1 - 2 * norm.cdf(-d / s))


def tiles(b, at, record, grid):
    columns, rows = grid[0], grid[1]
    words = np.frombuffer(b, "<u8", columns * rows * record // 8, at).reshape(rows, columns, record // 8)
    table = words[:, :, :4].astype(np.int64)
    t = table.copy()
    t[:, 1:] -= table[:, :-1]
    t[1:, :] -= table[:-1, :]
    t[1:, 1:] += table[:-1, :-1]
    return t, words[:, :, 4:]


def frame_faults(b, grid):
    """The frame's tiles (raw, luma) and what its layout gets wrong."""
    columns, rows = grid[0], grid[1]
    u16 = lambda o: int.from_bytes(b[o:o + 2], "little")
    u32 = lambda o: int.from_bytes(b[o:o + 4], "little")
    if len(b) < AREAS_AT[2] + 8:
        return None, ["shorter than its header"]
    faults = []
    if (u16(COUNTS_AT), u16(COUNTS_AT + 2)) != (columns, rows):
        faults.append(f"header counts {u16(COUNTS_AT)} x {u16(COUNTS_AT + 2)}, not the grid's {columns} x {rows}")
    if [u32(WORDS_AT + 4 * i) for i in range(4)] != [1, 0, 0, 0]:
        faults.append("dense-AF words not 1, 0, 0, 0")
    areas = [(u32(a), u32(a + 4)) for a in AREAS_AT]
    for (at, size), record in zip(areas, RECORD_BYTES):
        if size < columns * rows * record or at % 64 or at + size > len(b):
            faults.append(f"area at {at} of {size} bytes, not room for {columns * rows} records of {record} "
                          "bytes inside")
    if faults:
        return None, faults
    raw, raw_rest = tiles(b, areas[0][0], 40, grid)
    luma, luma_rest = tiles(b, areas[1][0], 56, grid)
    camera_y = np.frombuffer(b, np.uint8, columns * rows * RECORD_BYTES[2], areas[2][0])
    if camera_y.any() or raw_rest.any() or luma_rest.any():
        faults.append("a word past the filters' four, or the camera-Y area, is not 0")
    if (raw < 0).any() or (luma < 0).any():
        faults.append(f"not summed-area tables: {int((raw < 0).sum() + (luma < 0).sum())} tiles below 0")
    if not (luma == luma[:, :, :1]).all():
        faults.append("the luma table's four sums differ")
    means = raw.mean(axis=(0, 1))
    if (means > 0).all() and (np.abs(raw / means - 1) > SPREAD).any():
        faults.append(f"a tile's plane sum {np.abs(raw / means - 1).max():.0%} off the frame's mean")
    return (raw, luma), faults


def expected_windows(words, region):
    """The DEFAULT region's windows: (first column, last column, first
    row, last row) each, 1-based tiles."""
    x0, y0, _, _, tw, th, columns, rows = words
    axes = []
    for lo, hi, origin, tile, cells, n in ((region[0], region[2], x0, tw, columns, WINDOWS[0]),
                                           (region[1], region[3], y0, th, rows, WINDOWS[1])):
        first, last = (max(lo, origin) - origin) // tile + 1, (hi - origin) // tile
        for k in range(1, 11):
            span = last - first + 1
            if span % n == 0 and span // n >= 3:
                break
            if k % 2:
                last = min(last + 1, cells)
            else:
                first = max(first - 1, 1)
        step = (last - first + 1) // n
        axes.append([(first + i * step, first + (i + 1) * step - 1) for i in range(n)])
    return [(c0, c1, r0, r1) for r0, r1 in axes[1] for c0, c1 in axes[0]]


def window_faults(b, grid):
    """The DEFAULT region's windows as the header gives them, and what is
    wrong with them."""
    u32 = lambda o: int.from_bytes(b[o:o + 4], "little")
    words = [u32(GRID_AT + 4 * i) for i in range(8)]
    columns, rows, ix, iy, gx, gy = grid
    if words[4:] != [ix, iy, columns, rows] or words[:2] != [gx, gy]:
        return None, [f"grid words {words}, not the line's {grid}"]
    x0, y0, x1, y1 = words[:4]
    region = [u32(REGION_AT + 4 * i) for i in range(4)]
    # The grid spans the tile region but ends at the central half's bottom
    # (rounded to 4), three quarters down: the half's top is a third of
    # the way there. The grid's edges may lie a few widening steps out.
    w, h = x1 - x0, region[3] - y0
    centre = [x0 + w / 4, y0 + h / 3, x0 + 3 * w / 4, region[3]]
    if any(abs(a - c) > 12 for a, c in zip(region, centre)) or abs(y1 - region[3]) > 4:
        return None, [f"DEFAULT region {region}, not the central half of the grid's"]
    counts = [u32(ROI_AT + 16 * i) for i in (0, 1, 10)]
    if counts != [5, 3, 15]:
        return None, [f"DEFAULT windows {counts}, not 5 x 3 = 15"]
    want = expected_windows(words, region)
    faults = []
    for k, (c0, c1, r0, r1) in enumerate(want):
        corners = [(u32(CORNER_COLUMNS[j] + 4 * k), u32(CORNER_ROWS[j] + 4 * k)) for j in range(4)]
        if corners != [(c0, r0), (c1, r0), (c0, r1), (c1, r1)]:
            faults.append(f"window {k}'s corners {corners}, not tiles {c0}-{c1} x {r0}-{r1}")
        if (u32(WIDTHS_AT + 4 * k), u32(HEIGHTS_AT + 4 * k)) != ((c1 - c0 + 1) * ix, (r1 - r0 + 1) * iy):
            faults.append(f"window {k}'s size not its tiles' pixels")
    return want, faults


def window_score(b, grid, window):
    """The core's luma score of a window: the rectangle of the summed-area
    table (entry c + (r - 1) x columns - 1) x 2^21 / its quads."""
    columns, at = grid[0], int.from_bytes(b[AREAS_AT[1]:AREAS_AT[1] + 4], "little")

    def entry(c, r):
        i = at + 56 * (c + (r - 1) * columns - 1)
        return 0 if c < 1 or r < 1 else int.from_bytes(b[i:i + 8], "little")
    c0, c1, r0, r1 = window
    total = entry(c1, r1) + entry(c0 - 1, r0 - 1) - entry(c1, r0 - 1) - entry(c0 - 1, r1)
    return (total << 21) // ((c1 - c0 + 1) * grid[2] * (r1 - r0 + 1) * grid[3] // 4)


def fit(values, terms):
    """Worst residual over the range of g * terms(s) + o fitted to values,
    and g."""
    def residuals(p):
        return np.array([p[0] * t(p[1]) + p[2] for t in terms]) - values
    start = [values.ptp() / max(terms[-1](0.05), 1e-9), 0.05, values.min()]
    p = least_squares(residuals, start).x
    span = values.max() - values.min()
    return (np.abs(residuals(p)).max() / span if span > 0 else math.inf), p[0]


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    log = open(sys.argv[1]).read()
    folder, focus = sys.argv[2], int(sys.argv[3])
    notes = re.findall(r"stats block 0: AF tiles (\d+) x (\d+) of (\d+) x (\d+) from \((\d+), (\d+)\) "
                       r"in a (\d+) x \d+ frame, integral (on|off)", log)
    if len(notes) != 1 or notes[0][7] != "on":
        print(f"af tiles: the grid's lines {notes}, not one with the integral on: WRONG")
        return 1
    grid = tuple(int(v) for v in notes[0][:6])
    width = int(notes[0][6])
    painted = {int(s): int(l) for s, l in re.findall(r"lens: frame (\d+) position (\d+)", log)}
    sensor = {int(f): int(s) for f, s in re.findall(r"rear metadata: frame (\d+),[^\n]*sensor frame (\d+)", log)}
    frames, wrong, scores = [], [], []
    for f in sorted(sensor):
        path = os.path.join(folder, f"stats-{f:06d}.bin")
        if sensor[f] not in painted or not os.path.exists(path):
            continue
        b = open(path, "rb").read()
        data, faults = frame_faults(b, grid)
        windows, more = window_faults(b, grid) if data else (None, [])
        wrong += [f"frame {f}: {x}" for x in faults + more]
        if data and windows:
            luma = data[1][:, :, 0]
            score = np.mean([window_score(b, grid, w) for w in windows])
            tiles = np.mean([(int(luma[r0 - 1:r1, c0 - 1:c1].sum()) << 21) //
                             ((c1 - c0 + 1) * grid[2] * (r1 - r0 + 1) * grid[3] // 4) for c0, c1, r0, r1 in windows])
            if abs(score - tiles) > 0.01 * max(tiles, 1):
                wrong.append(f"frame {f}: the windows' scores {score:.4g}, not their tiles' {tiles:.4g}")
            frames.append((painted[sensor[f]], data))
            scores.append((painted[sensor[f]], score))
    lenses = sorted({l for l, _ in frames})
    if len(frames) < 12 or len(lenses) < 4:
        wrong.append(f"{len(frames)} frames at lens positions {lenses}: too few")
    worst = {}
    if not wrong:
        rows = {l: profile(width, l, focus) for l in lenses}
        diffs = {(l, k): plane_differences(rows[l], grid, k) for l in lenses for k in range(4)}
        nearest = min(abs(l - focus) for l in lenses)
        gains = []
        for k in range(4):
            values = np.array([raw[:, :, k].mean() for _, (raw, _) in frames])
            terms = [lambda s, d=diffs[l, k]: folded(d, s).mean() for l, _ in frames]
            worst[f"plane {k}"], gain = fit(values, terms)
            gains.append(gain)
            top = [l for (l, _), v in zip(frames, values) if v >= values.max() * 0.99]
            if not any(abs(l - focus) == nearest for l in top):
                wrong.append(f"plane {k}'s highest sums at lens {top}, none painted nearest {focus}")
        top = [l for l, v in scores if v >= max(v for _, v in scores) * 0.99]
        if not any(abs(l - focus) == nearest for l in top):
            wrong.append(f"the DEFAULT windows' highest scores at lens {top}, none painted nearest {focus}")
        values = np.array([luma[:, :, 0].mean() for _, (_, luma) in frames])
        terms = [lambda s, a=diffs[l, 0], b=diffs[l, 3]: folded(a, s).mean() + folded(b, s).mean() for l, _ in frames]
        worst["luma"], _ = fit(values, terms)
        if abs(gains[0] - gains[3]) > GREENS * max(gains[0], gains[3]):
            wrong.append(f"the greens' gains {gains[0]:.4g} and {gains[3]:.4g} differ")
        wrong += [f"{name} off the curve by {w:.1%} of its range" for name, w in worst.items() if w > TOLERANCE]
    print(f"af tiles: {len(frames)} frames at lens positions {lenses}, {grid[0]} x {grid[1]} tiles of "
          f"{grid[2]} x {grid[3]}, worst " + ", ".join(f"{n} {w:.2%}" for n, w in worst.items()) +
          (": ok" if not wrong else ": WRONG"))
    for w in wrong[:20]:
        print("  " + w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
