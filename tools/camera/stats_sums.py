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
(the block rounds in 16 bits). Exit 1 on any difference, or when no frame
could be checked."""
import argparse
import re
import sys

import numpy as np

WIDTH, HEIGHT = 640, 480


def quad_sums(path, black, white):
    p = np.fromfile(path, dtype="<u2")
    if p.size != WIDTH * HEIGHT:
        raise ValueError(f"{path}: {p.size} pixels, not {WIDTH * HEIGHT}")
    p = p.reshape(HEIGHT, WIDTH).astype(np.int64)
    if black is None:
        p = p >> 2
    else:
        p = np.clip((p - black) * 256 // (white + 1 - black), 0, 255)
    gr, r, b, gb = p[0::2, 0::2], p[0::2, 1::2], p[1::2, 0::2], p[1::2, 1::2]
    return int(r.sum()), int(((gr + gb) >> 1).sum()), int(b.sum()), r.size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("log")
    ap.add_argument("dump")
    ap.add_argument("--black", type=int)
    ap.add_argument("--white", type=int)
    a = ap.parse_args()
    if (a.black is None) != (a.white is None) or (a.black is not None and a.white <= a.black):
        ap.error("--black and --white go together, white above black")
    line = re.compile(r"stats: frame (\d+) awb\[(\d+)\] R (\d+) G (\d+) B (\d+) N (\d+)")
    checked, wrong = set(), 0
    with open(a.log) as log:
        for m in line.finditer(log.read()):
            frame = int(m.group(1))
            got = tuple(int(m.group(k)) for k in range(3, 7))
            want = quad_sums(f"{a.dump}/frame-{frame:06d}.raw", a.black, a.white)
            slack = 0 if a.black is None else want[3]
            close = got[3] == want[3] and all(abs(g - w) <= slack for g, w in zip(got[:3], want[:3]))
            if not close:
                print(f"frame {frame} window {m.group(2)}: firmware {got}, numpy {want} (slack {slack})")
                wrong += 1
            checked.add(frame)
    print(f"stats oracle: {len(checked)} frames checked, {wrong} windows wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main())
