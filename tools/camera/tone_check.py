#!/usr/bin/env python3
"""The tone-curve check of a session's pictures: each picture the host
model dumped (DIR/frame-N-poolP.bin, 4:2:0, with its raw frame
DIR/frame-N-raw.bin) against numpy's back end run with the curve its frame's
host metadata reports (the host log's "host metadata: frame N ... tone curve
changed C black B scale S slopes S0 S1 ..."), rebuilt here from those four
values: the cubic from 0 to 65536 with end slopes S0 / 256 and S1 / 256 over
x = (j x S + 128) / 255 - B (j = 0 .. 255), composed with the BT.709 gamma
table, entry 256 65535. A frame whose section says "tone curve none" is
checked against the linear back end. The white balance, scaler window,
lens-shading grid and colour matrix are those of the last "engine: go" line
before the dump (picture_check.py's reading); its curve is not used.

    tone_check.py DIR HOST_LOG [--curved N] [--linear N] [--changes N] [--suspended N]
        every picture's luma within 1 code of numpy's; at least N pictures
        with a curve (--curved), N without (--linear) and N different
        curves (--changes); no picture without a curve after one with;
        with --suspended, the frames from the second after the host's
        suspend (the answer to command 0xc304) on, at least N, keep one
        curve

Exit 1 on a difference, on too few pictures of a kind, or on none."""
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from back_end_model import picture, unpack  # noqa: E402
from picture_check import binned, stages  # noqa: E402

BITS, TOLERANCE, W, H = 14, 1, 640, 480
META = re.compile(r"host metadata: frame (\d+),.*?, tone curve (none|changed \d+ black (-?\d+) scale (-?\d+) "
                  r"slopes (-?\d+) (-?\d+))")


def gamma_table():
    k = np.arange(257) / 256.0
    e = np.where(k < 0.018, 4.5 * k, 1.099 * np.power(k, 0.45) - 0.099)
    return np.floor(65280.0 * e + 0.5).astype(np.int64)


def quotient(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def curve_of(black, scale, s0, s1):
    """The 257 entries the tone curve sends for its state."""
    work = []
    for j in range(256):
        x = max(0, min(quotient(j * scale + 128, 255) - black, 256))
        y = (((x * (x * (s0 + s1 - 512) - 256 * s1 - 512 * s0 + 0x30000)) + 65536 * s0 + 127) >> 8) * x + 127
        work.append(0 if y < 0 else min(y >> 8, 65535))
    out = []
    for g in gamma_table()[:256]:
        i, f = int(g) >> 8, int(g) & 255
        v = work[i] * 256 if f == 0 else (256 - f) * work[i] + f * work[i + 1]
        out.append((v + 128) >> 8)
    return out + [65535]


SUSPEND = re.compile(r"IO answer \d+: .*command 0xc304 status 0x0")


def reported(log):
    """Each frame's curve as its host section reports it (None: none), and
    the frames from the second after the suspend on."""
    out, after, seen = {}, [], None
    for line in open(log, errors="replace"):
        if SUSPEND.search(line):
            seen = 0
        m = META.search(line)
        if m:
            frame = int(m.group(1))
            out[frame] = None if m.group(2) == "none" else tuple(int(v) for v in m.groups()[2:])
            if seen is not None:
                seen += 1
                if seen >= 2:
                    after.append(frame)
    return out, after


def main(d, log, curved=1, linear=0, changes=0, suspended=0):
    made_with, (tones, held) = stages(log), reported(log)
    counts, wrong, checked, curves, after = {"curved": 0, "linear": 0}, 0, 0, set(), False
    for name, stage in sorted(made_with.items(), key=lambda kv: int(re.search(r"frame-(\d+)", kv[0]).group(1))):
        frame = int(re.search(r"frame-(\d+)", name).group(1))
        raw_path = os.path.join(d, f"frame-{frame}-raw.bin")
        if frame not in tones or stage is None or not os.path.exists(raw_path):
            continue
        raw = open(raw_path, "rb").read()
        codes = unpack(raw, W, H, BITS, len(raw) // H)
        state = tones[frame]
        curve = None if state is None else curve_of(*state)
        curve3 = None if curve is None else curve * 3
        ey, _ = picture(codes, BITS, W, H, 20, stage, getattr(stage, "crop", None), getattr(stage, "ccm", None),
                        getattr(stage, "lsc", None), getattr(stage, "taps", None), curve3, getattr(stage, "blc", None),
                        binned=binned(stage, W, H))
        got = np.fromfile(os.path.join(d, name), np.uint8)[:W * H].reshape(H, W).astype(int)
        diff = int(np.abs(got - ey).max())
        kind = "linear" if curve is None else "curved"
        counts[kind] += 1
        if curve is not None:
            curves.add(state)
            after = True
        elif after:
            wrong += 1
            print(f"{name}: no curve after a curve WRONG")
        checked += 1
        bad = diff > TOLERANCE
        wrong += bad
        what = "no curve" if curve is None else "black %d scale %d slopes %d %d" % state
        print(f"{name}: {what}: luma within {diff} of numpy's" + (" WRONG" if bad else ""))
    print(f"tone curve: {len(curves)} different curves")
    kept = {tones[f] for f in held}
    if suspended and (len(held) < suspended or len(kept) != 1 or None in kept):
        wrong += 1
        print(f"tone curve: {len(held)} frames after the suspend with {len(kept)} curves WRONG")
    elif suspended:
        print(f"tone curve: {len(held)} frames after the suspend keep one curve")
    print(f"tone curve: {checked} pictures checked ({counts['curved']} curved, {counts['linear']} linear), "
          f"{wrong} wrong")
    few = counts["curved"] < curved or counts["linear"] < linear or len(curves) < changes
    if few:
        print(f"tone curve: fewer than {curved} curved, {linear} linear pictures or {changes} curves")
    return 0 if checked and not wrong and not few else 1


if __name__ == "__main__":
    a = sys.argv[1:]
    opts = {}
    for flag in ("--curved", "--linear", "--changes", "--suspended"):
        if flag in a:
            at = a.index(flag)
            opts[flag[2:]] = int(a[at + 1])
            del a[at:at + 2]
    if len(a) != 2:
        sys.exit(__doc__)
    sys.exit(main(a[0], a[1], **opts))
