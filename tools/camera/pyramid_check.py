#!/usr/bin/env python3
"""Host-side oracle of the back end's auxiliary pyramid: the "engine: go"
lines of the host log whose runs wrote pyramid levels ("; pyramid L0 WxH
sum S ...") are paired in order with the pictures the host dumped
(DIR/frame-N-poolP.bin, their luma plane first), the oldest go waiting
with the next dump; numpy halves that luma
level by level (the rounded-half-up mean of each 2 x 2 block, the last row
and column repeated where a size is odd) and each level's size and sum must
be the line's. The chroma levels of the line (" C1 WxH sum S ...", each at
its luma level's size) are the picture's 4:2:0 Cb and Cr planes halved the
same way once more than the luma (level k: k + 1 times), interleaved Cb
first, W bytes a line on H / 2 lines (rounded up): each level's sum and
CRC-32 (zlib's, of its bytes line by line) must be the line's. Exit 1 on a difference, or when no level could be checked.

    pyramid_check.py DIR WIDTH HEIGHT --log HOST_LOG [--levels N] [--chroma M]"""
import re
import sys
import zlib

import numpy as np

GO = re.compile(r"engine: go \d+: .*?; pyramid((?: L\d+ \d+x\d+ sum \d+)+)((?: C\d+ \d+x\d+ sum \d+ crc \d+)*)")
LEVEL = re.compile(r" L(\d+) (\d+)x(\d+) sum (\d+)")
CHROMA = re.compile(r" C(\d+) (\d+)x(\d+) sum (\d+) crc (\d+)")
DUMP = re.compile(r"dump: (\S*frame-\d+-pool\d+\.bin)")


def half(level):
    h2, w2 = (level.shape[0] + 1) // 2, (level.shape[1] + 1) // 2
    p = np.pad(level, ((0, 2 * h2 - level.shape[0]), (0, 2 * w2 - level.shape[1])), mode="edge")
    return (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2] + 2) // 4


def check_chroma(name, picture, width, height, chroma, checked, wrong):
    lines = (height + 1) // 2
    uv = picture[width * height:width * height + width * lines].reshape(lines, width).astype(np.int64)
    cb, cr = uv[:, 0::2], uv[:, 1::2]
    got = {}
    for k in range(max(n for n, *_ in chroma) + 1):
        cb, cr = half(cb), half(cr)
        both = np.empty((cb.shape[0], 2 * cb.shape[1]), np.int64)
        both[:, 0::2], both[:, 1::2] = cb, cr
        got[k] = (int(both.sum()), zlib.crc32(both.astype(np.uint8).tobytes()))
    for k, w, h, s, crc in chroma:
        lw, lh = width, height
        for _ in range(k + 1):
            lw, lh = (lw + 1) // 2, (lh + 1) // 2
        ok = (w, h) == (lw, lh) and got[k] == (s, crc)
        print(f"{name} chroma level {k}: {w}x{h} sum {s} crc {crc}, numpy {lw}x{lh} sum {got[k][0]} crc {got[k][1]}:"
              f" {'ok' if ok else 'WRONG'}")
        checked += 1
        wrong += not ok
    return checked, wrong


def main(argv):
    if len(argv) < 6 or argv[4] != "--log":
        print(__doc__)
        return 2
    width, height = int(argv[2]), int(argv[3])
    options = dict(zip(argv[6::2], argv[7::2]))
    want_levels = int(options["--levels"]) if "--levels" in options else None
    want_chroma = int(options["--chroma"]) if "--chroma" in options else None
    log = open(argv[5]).read().splitlines()
    waiting, checked, wrong = [], 0, 0
    for line in log:
        g = GO.search(line)
        if g:
            waiting.append(([tuple(int(v) for v in m) for m in LEVEL.findall(g.group(1))],
                            [tuple(int(v) for v in m) for m in CHROMA.findall(g.group(2))]))
            continue
        d = DUMP.search(line)
        if not d or not waiting:
            continue
        pending, chroma = waiting.pop(0)
        luma = np.fromfile(d.group(1), np.uint8)
        if luma.size < width * height + (width * ((height + 1) // 2) if chroma else 0):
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
        if chroma:
            checked, wrong = check_chroma(d.group(1), luma, width, height, chroma, checked, wrong)
        if want_chroma is not None and len(chroma) != want_chroma:
            print(f"{d.group(1)}: {len(chroma)} chroma levels, not {want_chroma}: WRONG")
            wrong += 1
    print(f"pyramid oracle: {checked} levels checked, {wrong} wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
