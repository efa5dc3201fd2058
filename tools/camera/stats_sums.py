#!/usr/bin/env python3
"""Host-side oracle of the statistics section: reads the host model's log
and the frames it dumped (frame-F.raw, 16-bit little endian, 640 x 480,
R first) and checks every printed window sum against numpy's sums over the
frame's 2 x 2 quads: R, G = sum of (Gr + Gb) >> 1, B and the quad count,
for windows that cover the whole frame. Exit 1 on any difference, or when
no frame could be checked."""
import re
import sys

import numpy as np

WIDTH, HEIGHT = 640, 480


def quad_sums(path):
    p = np.fromfile(path, dtype="<u2")
    if p.size != WIDTH * HEIGHT:
        raise ValueError(f"{path}: {p.size} pixels, not {WIDTH * HEIGHT}")
    p = p.reshape(HEIGHT, WIDTH).astype(np.int64)
    r, gr, gb, b = p[0::2, 0::2], p[0::2, 1::2], p[1::2, 0::2], p[1::2, 1::2]
    return int(r.sum()), int(((gr + gb) >> 1).sum()), int(b.sum()), r.size


def main(log_path, dump_dir):
    line = re.compile(r"stats: frame (\d+) awb\[(\d+)\] R (\d+) G (\d+) B (\d+) N (\d+)")
    checked, wrong = set(), 0
    with open(log_path) as log:
        for m in line.finditer(log.read()):
            frame = int(m.group(1))
            got = tuple(int(m.group(k)) for k in range(3, 7))
            want = quad_sums(f"{dump_dir}/frame-{frame:06d}.raw")
            # 32-bit accumulators: numpy's sums modulo 2^32.
            want = tuple(v & 0xFFFFFFFF for v in want)
            if got != want:
                print(f"frame {frame} window {m.group(2)}: firmware {got}, numpy {want}")
                wrong += 1
            checked.add(frame)
    print(f"stats oracle: {len(checked)} frames checked, {wrong} windows wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
