#!/usr/bin/env python3
"""Host-side oracle of the back end's auxiliary pyramid: the "engine: go"
lines of the host log whose runs wrote pyramid levels ("; pyramid L0 WxH
sum S ...") are paired in order with the pictures the host dumped
(DIR/frame-N-poolP.bin, their luma plane first), the oldest go waiting
with the next dump; numpy halves that luma
level by level (the rounded-half-up mean of each 2 x 2 block, the last row
and column repeated where a size is odd) and each level's size and sum must
be the line's. Exit 1 on a difference, or when no level could be checked.

    pyramid_check.py DIR WIDTH HEIGHT --log HOST_LOG [--levels N]"""
import re
import sys

import numpy as np

GO = re.compile(r"engine: go \d+: .*?; pyramid((?: L\d+ \d+x\d+ sum \d+)+)")
LEVEL = re.compile(r" L(\d+) (\d+)x(\d+) sum (\d+)")
DUMP = re.compile(r"dump: (\S*frame-\d+-pool\d+\.bin)")


def half(level):
    h2, w2 = (level.shape[0] + 1) // 2, (level.shape[1] + 1) // 2
    p = np.pad(level, ((0, 2 * h2 - level.shape[0]), (0, 2 * w2 - level.shape[1])), mode="edge")
    return (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2] + 2) // 4


def main(argv):
    if len(argv) < 6 or argv[4] != "--log":
        print(__doc__)
        return 2
    width, height = int(argv[2]), int(argv[3])
    want_levels = int(argv[7]) if len(argv) > 7 and argv[6] == "--levels" else None
    log = open(argv[5]).read().splitlines()
    waiting, checked, wrong = [], 0, 0
    for line in log:
        g = GO.search(line)
        if g:
            waiting.append([tuple(int(v) for v in m) for m in LEVEL.findall(g.group(1))])
            continue
        d = DUMP.search(line)
        if not d or not waiting:
            continue
        pending = waiting.pop(0)
        luma = np.fromfile(d.group(1), np.uint8)
        if luma.size < width * height:
            print(f"{d.group(1)}: {luma.size} bytes: WRONG")
            wrong += 1
            continue
        level = luma[:width * height].reshape(height, width).astype(np.int64)
        got = {}
        for k in range(max(n for n, *_ in pending) + 1):
            level = half(level)
            got[k] = (level.shape[1], level.shape[0], int(level.sum()))
        for k, w, h, s in pending:
            ok = got[k] == (w, h, s)
            print(f"{d.group(1)} level {k}: {w}x{h} sum {s}, numpy {got[k][0]}x{got[k][1]} sum {got[k][2]}:"
                  f" {'ok' if ok else 'WRONG'}")
            checked += 1
            wrong += not ok
        if want_levels is not None and len(pending) != want_levels:
            print(f"{d.group(1)}: {len(pending)} levels, not {want_levels}: WRONG")
            wrong += 1
    print(f"pyramid oracle: {checked} levels checked, {wrong} wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
