#!/usr/bin/env python3
"""Host-side oracle of the AF-processing block's phase data: for every
frame the host model dumped (DIR/frame-N-afe.bin) and named in its log
("afe: frame N, layout L, C positions a row, B bytes, disparity D"),
numpy reads the element stream on its own and measures the shift between
the left and right phase pixels of each tile of TILE_COLS x TILE_ROWS
positions: the column profiles of the tile's left and right pixel values
(summed over its rows), four-fold upsampled by linear interpolation, the
normalised cross-correlation over shifts -8..7 of the upsampled samples,
its maximum and the parabola's vertex through the maximum and its
neighbours. Layout 2 holds a left and a right element per position (16
bytes, the pixel value in the fourth word of each), layout 1 one element
per position, left and right alternating. Every tile of whole rows must
read the disparity the block wrote within 1/16 pixel (a position is 8
pixels wide).

With --engine, the phase-detection engine's own tile results are read
too: DIR/frame-F-pdaf.bin is phase detection's debug record of its result
F as the host metadata carried it (frame record, AF-engine window, the
correlation block's region records with a tile word each: defocus x 8,
flags). Each result is paired with the last phase data dumped before its
"PDAF:CH0 OUT #F" line; numpy measures each valid tile over its own
positions (its rectangle on the AF-engine window, widened by the search
margin). The engine's defocus is steps = k x (shift - offset): k and offset
are fitted over the results taken with the lens at rest (the same lens in
the result and in as many results before it as the region has columns:
a result measures a chunk of at least one column, the other stored tiles
are earlier measurements moved by the lens change since), which must span two lens positions at least 50 steps apart; k must
be the block's 1 / 0.08 steps a pixel within 2 %, the offset its sharp
disparity 0.428 within 1/16 pixel, and every tile's engine shift numpy's
within 1/16 pixel. Exit 1 on any of these, or when no frame could be
checked.

    afe_dump_check.py DIR HOST_LOG [--engine]"""
import os
import re
import struct
import sys

import numpy as np

TILE_COLS, TILE_ROWS, UP, SHIFTS, MARGIN = 32, 16, 4, 8, 10
PIXELS, TOLERANCE = 8, 1.0 / 16
LINE = re.compile(r"afe: frame (\d+), layout (\d+), (\d+) positions a row, (\d+) bytes, disparity ([-0-9.]+)")


def pixels(data, layout, cols):
    """The left and right pixel values, rows x positions (whole rows)."""
    words = np.frombuffer(data, dtype="<u2")
    per = 8 if layout == 2 else 4
    rows = words.size // (cols * per)
    e = words[:rows * cols * per].reshape(rows, cols, per).astype(np.float64)
    if layout == 2:
        return e[:, :, 3], e[:, :, 7]
    # Alternating elements: each pair of positions gives one left and one right.
    half = cols // 2
    return e[:, 0:2 * half:2, 3], e[:, 1:2 * half:2, 3]


def shift(left, right):
    """The right profile's displacement from the left one, in positions."""
    n = len(left)
    x = np.arange(n)
    xu = np.arange(0, n - 1 + 1e-9, 1.0 / UP)
    a, b = np.interp(xu, x, left), np.interp(xu, x, right)
    m = MARGIN * UP
    ref = a[m:len(a) - m]
    ncc = np.array([np.corrcoef(ref, b[m + s:len(b) - m + s])[0, 1] for s in range(-SHIFTS, SHIFTS)])
    i = int(np.argmax(ncc))
    v = float(i)
    if 0 < i < len(ncc) - 1:
        y0, y1, y2 = ncc[i - 1], ncc[i], ncc[i + 1]
        den = y0 - 2 * y1 + y2
        v = i + (0.5 * (y0 - y2) / den if den != 0 else 0.0)
    return -(v - SHIFTS) / UP


def check(path, layout, cols, disparity):
    with open(path, "rb") as f:
        left, right = pixels(f.read(), layout, cols)
    step = 2 if layout == 1 else 1  # alternating: a profile sample covers two positions
    worst, tiles = 0.0, 0
    for ty in range(left.shape[0] // TILE_ROWS):
        for tx in range(left.shape[1] // (TILE_COLS // step)):
            cs = slice(tx * TILE_COLS // step, (tx + 1) * TILE_COLS // step)
            rs = slice(ty * TILE_ROWS, (ty + 1) * TILE_ROWS)
            d = shift(left[rs, cs].sum(axis=0), right[rs, cs].sum(axis=0)) * PIXELS * step
            worst = max(worst, abs(d - disparity))
            tiles += 1
    return tiles, worst


# The debug record: the flow block's frame record at 12 (frame number,
# lens at 14, the AF-engine window as x, w, y, h at 138); the correlation
# block at 4112, its first region record at 964 of it (enable, x, w, y, h,
# region word; 128 tile words from 16).
FRAME_AT, LENS_AT, AFE_RECT_AT, REGION_AT, REGION_BYTES = 12, 14, 138, 4112 + 964, 1048
VALID = 0x20
STEPS_PER_PIXEL, SHARP, SPAN = 1 / 0.08, 0.428, 50
RESULT = re.compile(LINE.pattern + r"|PDAF:CH0 OUT #(\d+)")


def engine_tiles(record, left, right, cols):
    """(engine defocus, numpy shift) of every valid correlation tile."""
    ax, aw, ay, ah = struct.unpack_from("<4h", record, FRAME_AT + AFE_RECT_AT)
    px, py = aw / cols, ah / left.shape[0]
    out = []
    for k in range(3):
        at = REGION_AT + REGION_BYTES * k
        rx, rw, ry, rh = struct.unpack_from("<4h", record, at + 2)
        word = struct.unpack_from("<I", record, at + 10)[0]
        nx, tw, ny, th = word & 63, word >> 6 & 1023, word >> 16 & 63, word >> 22 & 1023
        for t in range(min(nx * ny, 128)):
            w, flags = struct.unpack_from("<IH", record, at + 16 + 8 * t)
            if not flags & VALID:
                continue
            defocus = ((w & 0xFFF) ^ 0x800) - 0x800
            x, y = rx + t % nx * tw, ry + t // nx * th
            c0, c1 = int((x - ax) // px) - MARGIN, int((x + tw - ax) // px) + MARGIN
            r0, r1 = int((y - ay) // py), int((y + th - ay) // py)
            if c0 < 0 or c1 > left.shape[1] or r0 < 0 or r1 > left.shape[0] or r1 <= r0:
                continue
            d = shift(left[r0:r1, c0:c1].sum(axis=0), right[r0:r1, c0:c1].sum(axis=0)) * PIXELS
            out.append((defocus / 8.0, d))
    return out


def check_engine(directory, text):
    """Numpy against the engine's tiles of the results taken at rest."""
    latest, paired = None, {}
    for m in RESULT.finditer(text):
        if m.group(1):
            latest = (int(m.group(1)), int(m.group(2)), int(m.group(3)))
        elif latest:
            paired[int(m.group(6))] = latest
    lenses, rest = [], []
    for f in sorted(paired):
        path = os.path.join(directory, "frame-%d-pdaf.bin" % f)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as h:
            record = h.read()
        lens = struct.unpack_from("<H", record, FRAME_AT + LENS_AT)[0]
        lenses.append(lens)
        columns = struct.unpack_from("<I", record, REGION_AT + 10)[0] & 63
        if columns and len(lenses) > columns and len(set(lenses[-columns - 1:])) == 1:
            rest.append((f, lens, record))
    tiles = []
    for f, lens, record in rest:
        frame, layout, cols = paired[f]
        with open(os.path.join(directory, "frame-%d-afe.bin" % frame), "rb") as h:
            left, right = pixels(h.read(), layout, cols)
        tiles += [(f, lens, e, d) for e, d in engine_tiles(record, left, right, cols)]
    at = sorted({t[1] for t in tiles})
    if len(tiles) < 2 or at[-1] - at[0] < SPAN:
        print("engine tiles: %d at rest, lens positions %s: too few to check" % (len(tiles), at))
        return False
    e = np.array([t[2] for t in tiles])
    d = np.array([t[3] for t in tiles])
    k, c = np.polyfit(d, e, 1)
    offset = -c / k
    worst = float(np.abs(e / k + offset - d).max())
    ok = abs(k / STEPS_PER_PIXEL - 1) <= 0.02 and abs(offset - SHARP) <= TOLERANCE and worst <= TOLERANCE
    print("engine tiles: %d valid in %d results at rest (lens %s), %.3f steps a pixel, sharp at %.3f px, "
          "worst tile off numpy by %.4f px%s" % (len(tiles), len(rest), at, k, offset, worst, "" if ok else ": WRONG"))
    return ok


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--engine"):
        print(__doc__)
        return 2
    directory, log = argv[1], argv[2]
    with open(log, errors="replace") as f:
        text = f.read()
    frames = {int(m.group(1)): (int(m.group(2)), int(m.group(3)), float(m.group(5))) for m in LINE.finditer(text)}
    checked = failed = 0
    for frame, (layout, cols, disparity) in sorted(frames.items()):
        path = os.path.join(directory, "frame-%d-afe.bin" % frame)
        if not os.path.exists(path) or layout not in (1, 2) or cols < TILE_COLS:
            continue
        tiles, worst = check(path, layout, cols, disparity)
        if not tiles:
            continue
        checked += 1
        ok = worst <= TOLERANCE
        failed += not ok
        print("afe frame %d: %d tiles, disparity %.3f, worst tile off by %.4f px%s"
              % (frame, tiles, disparity, worst, "" if ok else ": WRONG"))
    print("afe dumps: %d frames checked, %d wrong" % (checked, failed))
    engine = check_engine(directory, text) if len(argv) == 4 else True
    return 0 if checked and not failed and engine else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
