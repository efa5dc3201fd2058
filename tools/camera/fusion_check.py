#!/usr/bin/env python3
"""Host-side oracle of the back end's temporal-fusion channels: the "engine:
go" lines of the host log whose runs moved fusion channels ("; fusion ID
WxH sum S, ...") are paired in order with the pictures the host dumped
(DIR/frame-N-poolP.bin: the 4:2:0 luma plane, then the interleaved CbCr
on half the lines), the oldest go waiting with the next dump. Each set's
seven channels are scale 0, scale 1's luma, scale 1's chroma and scales
2-5: scale 0 is the picture's luma, each further scale the one above
halved (the rounded-half-up mean of each 2 x 2 block, the last row and
column repeated where a size is odd); scale 1's chroma is the picture's
Cb and Cr planes halved once the same way, interleaved Cb first, its
width bytes a line on half its lines. A written channel (the frame's
pyramid 163-169, the reference written 170-176) must hold its scale's
size and sum; the pyramid read back (126-132) what the frame wrote; the
reference read (133-139) what the frame before wrote. Exit 1 on a
difference, or when no channel could be checked.

    fusion_check.py DIR WIDTH HEIGHT --log HOST_LOG"""
import re
import sys

import numpy as np

GO = re.compile(r"engine: go \d+: .*?; fusion ([^;]*)")
CHANNEL = re.compile(r"(\d+) (\d+)x(\d+) sum (\d+)")
DUMP = re.compile(r"dump: (\S*frame-\d+-pool\d+\.bin)")
RASTER_WRITE, RASTER_READ, REFERENCE_READ, REFERENCE_WRITE = 163, 126, 133, 170


def half(plane):
    h2, w2 = (plane.shape[0] + 1) // 2, (plane.shape[1] + 1) // 2
    p = np.pad(plane, ((0, 2 * h2 - plane.shape[0]), (0, 2 * w2 - plane.shape[1])), mode="edge")
    return (p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2] + 2) // 4


def scales(picture, width, height):
    """(width, height, sum) of each of the seven channels' contents."""
    lines = (height + 1) // 2
    y = picture[:width * height].reshape(height, width).astype(np.int64)
    uv = picture[width * height:width * height + width * lines].reshape(lines, width).astype(np.int64)
    luma = [y]
    for _ in range(5):
        luma.append(half(luma[-1]))
    cb, cr = half(uv[:, 0::2]), half(uv[:, 1::2])
    out = [(luma[0].shape[1], luma[0].shape[0], int(luma[0].sum())),
           (luma[1].shape[1], luma[1].shape[0], int(luma[1].sum())),
           (luma[1].shape[1], luma[1].shape[0], int(cb.sum() + cr.sum()))]
    out += [(p.shape[1], p.shape[0], int(p.sum())) for p in luma[2:]]
    return out


def main(argv):
    if len(argv) < 6 or argv[4] != "--log":
        print(__doc__)
        return 2
    width, height = int(argv[2]), int(argv[3])
    waiting, checked, wrong = [], 0, 0
    before = {}  # the previous go's reference writes, by channel index
    for line in open(argv[5]).read().splitlines():
        g = GO.search(line)
        if g:
            waiting.append({int(i): (int(w), int(h), int(s)) for i, w, h, s in CHANNEL.findall(g.group(1))})
            continue
        d = DUMP.search(line)
        if not d or not waiting:
            continue
        moved = waiting.pop(0)
        picture = np.fromfile(d.group(1), np.uint8)
        if picture.size < width * height + width * ((height + 1) // 2):
            print(f"{d.group(1)}: {picture.size} bytes: WRONG")
            wrong += 1
            continue
        want = scales(picture, width, height)
        written = {}
        for channel, got in sorted(moved.items()):
            for first, name in ((RASTER_WRITE, "pyramid"), (REFERENCE_WRITE, "reference")):
                if first <= channel < first + 7:
                    i = channel - first
                    ok = got == want[i]
                    written[(first, i)] = got
                    print(f"{d.group(1)} {name} {channel}: {got}, numpy {want[i]}: {'ok' if ok else 'WRONG'}")
                    checked += 1
                    wrong += not ok
        for channel, got in sorted(moved.items()):
            for first, source, name in ((RASTER_READ, written, "pyramid read"),
                                        (REFERENCE_READ, before, "reference read")):
                if first <= channel < first + 7:
                    i = channel - first
                    key = (RASTER_WRITE if first == RASTER_READ else REFERENCE_WRITE, i)
                    if key not in source:
                        continue
                    ok = got == source[key]
                    print(f"{d.group(1)} {name} {channel}: {got}, written {source[key]}: {'ok' if ok else 'WRONG'}")
                    checked += 1
                    wrong += not ok
        before = {k: v for k, v in written.items() if k[0] == REFERENCE_WRITE}
    print(f"fusion oracle: {checked} channels checked, {wrong} wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
