#!/usr/bin/env python3
"""Host-side oracle of the statistics section: reads the host model's log
and the frames it dumped (frame-F.raw, 16-bit little endian, 640 x 480,
the sensor's GRBG mosaic: even rows G R, odd rows B G) and checks every printed window sum against numpy's sums over the
frame's 2 x 2 quads: R, G = sum of (Gr + Gb) >> 1, B and the quad count,
for windows that cover the whole frame. The sums are on the 8-bit
statistics scale: a 10-bit code counts as code >> 2. Given the sensor's
black and white levels (--black B --white W), the statistics take the
pedestal off first: a code counts as (code - B) x 256 / (W + 1 - B), held
to 0..255, and each sum may then differ from numpy's by one step a quad
(the block rounds in 16 bits). The tiles of each dumped statistics section
(stats-F.bin: the header's grid at 188-198, the tile offset at 16288, one
64-byte record a tile, row by row, accumulator 0's R, G, B and count at 0,
16, 32, 48) are checked the same way: each tile the quads wholly inside
its interval of the region. With the log and --units DIR instead, the
records algorithm control's unit handed the exposure filter
(DIR/algo2ae-F.bin, the same header and tile layout, F the frame their
metadata named) are checked the same way against DIR/frame-F.raw, exactly,
through the unit's black-level stage as the log's back-end requests give
its registers (one stage for the whole run). Exit 1 on any difference, or
when no frame could be checked."""
import argparse
import os
import re
import sys

import numpy as np

WIDTH, HEIGHT = 640, 480


def scaled(path, black, white):
    p = np.fromfile(path, dtype="<u2")
    if p.size != WIDTH * HEIGHT:
        raise ValueError(f"{path}: {p.size} pixels, not {WIDTH * HEIGHT}")
    p = p.reshape(HEIGHT, WIDTH).astype(np.int64)
    if black is None:
        return p >> 2
    return np.clip((p - black) * 256 // (white + 1 - black), 0, 255)


def sums_of(p):
    """R, G, B and count of the GRBG quads of an even-aligned region."""
    h, w = p.shape[0] // 2 * 2, p.shape[1] // 2 * 2
    p = p[:h, :w]
    gr, r, b, gb = p[0::2, 0::2], p[0::2, 1::2], p[1::2, 0::2], p[1::2, 1::2]
    return int(r.sum()), int(((gr + gb) >> 1).sum()), int(b.sum()), r.size


def histograms_of(p):
    """The R, G and B counts (256 bins each, G the quad's (Gr + Gb) >> 1)
    of the GRBG quads of an even-aligned region of 8-bit codes."""
    h, w = p.shape[0] // 2 * 2, p.shape[1] // 2 * 2
    p = p[:h, :w]
    gr, r, b, gb = p[0::2, 0::2], p[0::2, 1::2], p[1::2, 0::2], p[1::2, 1::2]
    return [np.bincount(np.minimum(c, 255).ravel(), minlength=256) for c in (r, (gr + gb) >> 1, b)]


def quad_sums(path, black, white):
    return sums_of(scaled(path, black, white))


def close(got, want, exact):
    slack = 0 if exact else want[3]
    return got[3] == want[3] and all(abs(g - w) <= slack for g, w in zip(got[:3], want[:3]))


def check_tiles(stats_path, p, exact):
    """(tiles checked, tiles wrong, a line) of one dumped section over the
    frame p on the statistics scale."""
    s = np.fromfile(stats_path, dtype=np.uint8)
    u16 = lambda at: int(s[at]) | int(s[at + 1]) << 8
    u32 = lambda at: u16(at) | u16(at + 2) << 16
    rw, rh, across, down, x0, y0 = (u16(a) for a in (188, 190, 192, 194, 196, 198))
    at = u32(16288)
    if not across or not down or rw % across or rh % down or at + across * down * 64 > s.size:
        return 0, 1, f"{stats_path}: grid {across} x {down} of {rw} x {rh} at {at} not laid out"
    ix, iy = rw // across, rh // down
    words = s[at:at + across * down * 64].view("<u4").reshape(down, across, 16)
    wrong = 0
    for ty in range(down):
        for tx in range(across):
            want = sums_of(p[y0 + ty * iy:y0 + (ty + 1) * iy, x0 + tx * ix:x0 + (tx + 1) * ix])
            got = tuple(int(words[ty, tx, k]) for k in (0, 4, 8, 12))
            if not close(got, want, exact):
                if wrong < 4:
                    print(f"{stats_path} tile ({tx}, {ty}): firmware {got}, numpy {want}")
                wrong += 1
    return across * down, wrong, f"{across} x {down} tiles of {ix} x {iy} at ({x0}, {y0})"


# A unit's black-level stage as the back end's request lines give it
# ("; unit U BLC off", or per colour the first offsets, gains, second
# offsets and low and high clips).
STAGE = re.compile(r"; unit (\d) BLC (off|in" + r" (-?\d+)" * 4 + " gain" + r" (\d+)" * 4 + " out"
                   + r" (-?\d+)" * 4 + " clips" + r" (-?\d+) (\d+)" * 4 + ")")


def stages_of(log, unit):
    """Every distinct black-level stage unit `unit` ran with: None for off,
    else per colour (first offset, gain, second offset, low, high)."""
    found = set()
    for m in STAGE.finditer(log):
        if int(m.group(1)) != unit:
            continue
        if m.group(2) == "off":
            found.add(None)
            continue
        v = [int(m.group(k)) for k in range(3, 23)]
        found.add(tuple((v[c], v[4 + c], v[8 + c], v[12 + 2 * c], v[13 + 2 * c]) for c in range(4)))
    return found


def unit_scaled(path, stage):
    """A frame as a back-end statistics unit sums it: the sensor's 10-bit
    code on the 14-bit bus (x 16), taken to 16 bits with its top bits
    repeated below; unless the stage is off, per colour c of the GRBG quad
    in raster order (0 Gr, 1 R, 2 B, 3 Gb) ((v + first offset) x gain >>
    12) + second offset, held under the high clip, then over the low; no
    code below 0; the 8-bit scale its top byte."""
    p = np.fromfile(path, dtype="<u2")
    if p.size != WIDTH * HEIGHT:
        raise ValueError(f"{path}: {p.size} pixels, not {WIDTH * HEIGHT}")
    c14 = p.reshape(HEIGHT, WIDTH).astype(np.int64) << 4
    v = (c14 << 2) | (c14 >> 12)
    if stage is not None:
        site = (np.arange(HEIGHT)[:, None] & 1) * 2 + (np.arange(WIDTH)[None, :] & 1)
        out = np.empty_like(v)
        for c, (first, gain, second, low, high) in enumerate(stage):
            k = site == c
            out[k] = np.maximum(np.minimum(((v[k] + first) * gain >> 12) + second, high), low)
        v = out
    return np.clip(v, 0, 0xFFFF) >> 8


def check_units(dump, log_path):
    """Every record the exposure filter was handed, against its frame."""
    with open(log_path) as log:
        stages = stages_of(log.read(), 0)
    if len(stages) != 1:
        print(f"unit 0 ran with {len(stages)} black-level stages, not one: {sorted(map(str, stages))}")
        return 1
    stage = stages.pop()
    name = re.compile(r"algo2ae-(\d{6})(-\d+)?\.bin$")
    records = sorted(f for f in os.listdir(dump) if name.match(f))
    frames, tiles, wrong, grids = set(), 0, 0, set()
    for f in records:
        frame = int(name.match(f).group(1))
        raw = f"{dump}/frame-{frame:06d}.raw"
        if not os.path.exists(raw):
            print(f"{f}: the sensor sent no frame {frame}")
            wrong += 1
            continue
        n, bad, grid = check_tiles(f"{dump}/{f}", unit_scaled(raw, stage), True)
        if not n:
            print(grid)
        frames.add(frame)
        tiles, wrong, grids = tiles + n, wrong + bad, grids | {grid}
    print(f"unit oracle: {len(records)} records of {len(frames)} frames checked "
          f"({'; '.join(sorted(grids))}), {wrong} of {tiles} tiles wrong")
    return 0 if frames and tiles and not wrong else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log", nargs="?")
    ap.add_argument("dump", nargs="?")
    ap.add_argument("--units", metavar="DIR", help="with the host log alone: the records handed the exposure filter")
    ap.add_argument("--black", type=int)
    ap.add_argument("--white", type=int)
    a = ap.parse_args()
    if (a.black is None) != (a.white is None) or (a.black is not None and a.white <= a.black):
        ap.error("--black and --white go together, white above black")
    if a.units:
        return check_units(a.units, a.log) if a.log else ap.error("--units DIR takes the host log")
    if not a.dump:
        ap.error("the log and the dump, or --units DIR")
    line = re.compile(r"stats: frame (\d+) awb\[(\d+)\] R (\d+) G (\d+) B (\d+) N (\d+)")
    checked, wrong = set(), 0
    with open(a.log) as log:
        for m in line.finditer(log.read()):
            frame = int(m.group(1))
            got = tuple(int(m.group(k)) for k in range(3, 7))
            want = quad_sums(f"{a.dump}/frame-{frame:06d}.raw", a.black, a.white)
            if not close(got, want, a.black is None):
                print(f"frame {frame} window {m.group(2)}: firmware {got}, numpy {want}")
                wrong += 1
            checked.add(frame)
    tiled, tiles, tiles_wrong, grid = 0, 0, 0, ""
    for frame in sorted(checked):
        section = f"{a.dump}/stats-{frame:06d}.bin"
        if not os.path.exists(section):
            continue
        n, bad, grid = check_tiles(section, scaled(f"{a.dump}/frame-{frame:06d}.raw", a.black, a.white),
                                   a.black is None)
        tiled, tiles, tiles_wrong = tiled + 1, tiles + n, tiles_wrong + bad
    print(f"stats oracle: {len(checked)} frames checked, {wrong} windows wrong; "
          f"{tiled} frames' tiles checked ({grid}), {tiles_wrong} of {tiles} tiles wrong")
    return 0 if checked and tiled and not wrong and not tiles_wrong else 1


if __name__ == "__main__":
    sys.exit(main())
