#!/usr/bin/env python3
"""White balance as a person sees it, from a session's output and its
dumped pictures (--dump-frames: DIR/frame-N-poolP.bin, the luma plane then
the interleaved CbCr plane of a 4:2:0 picture).

Each picture is paired with the last back-end request logged before its
dump ("engine: go N: ... WBG on R gain G shift S ..., B gain G shift S
..."): its blue gain over its red gain, each gain x 2^shift. Its mean R
and B come from the planes' means through BT.709's inverse in limited
range (the conversion is linear, so the means of the planes suffice). A
scene step ("scene step N: a neutral patch of C codes/ms at T K") takes
effect on the next sensor frame ("sensor: frame F,").

Checks: the first picture carries the default gains (R 7611, B 9183 in
4096ths: no white-balance result yet) and its mean R and B differ by more
than 20 %; on
the picture AFTER frames past each step to a temperature of SCENES, gB /
gR equals the scene's R / B within 2 % and mean R and B agree within 2 %.
The host model's printed means of those pictures ("picture: frame F, 2
plane(s), mean R r G g B b") must equal numpy's. Exit 1 on a failed check
or a picture missing. A check named by
--known-wrong (a fault of the firmware not mended yet) is reported and
must fail: once it passes, the run fails until the name is dropped.

    wb_check.py DIR LOG [--after N] [--known-wrong NAME]..."""
import os
import re
import sys

import numpy as np

# The sensor's neutral patch: its red and blue over green at each temperature.
SCENES = {3000: (0.718, 0.285), 6500: (0.449, 0.650)}
W, H = 640, 480

GO = re.compile(r"engine: go \d+: source \d+ bank \d WBG \w+ R gain (\d+) shift (\d+) [^,]*, B gain (\d+) shift (\d+)")
DUMP = re.compile(r"dump: (\S*frame-(\d+)-pool\d+\.bin)")
STEP = re.compile(r"scene step \d+: a neutral patch of [\d.]+ codes/ms at ([\d.]+) K")
FRAME = re.compile(r"sensor: frame (\d+),")
MEANS = re.compile(r"picture: frame (\d+), 2 plane\(s\), mean R (\S+) G (\S+) B (\S+)$")


def read_log(log):
    """Gain ratio and path of each picture by frame; the frame each step
    takes effect on, with its temperature."""
    pictures, steps, ratio, gains, pending = {}, [], None, None, None
    printed = {}
    for line in open(log, errors="replace"):
        if m := MEANS.search(line.rstrip("\n")):
            printed.setdefault(int(m.group(1)), tuple(float(v) for v in m.groups()[1:]))
        if m := GO.search(line):
            r, rs, b, bs = (int(v) for v in m.groups())
            gains = (r << rs, b << bs)
            ratio = gains[1] / gains[0] if r else float("inf")
        elif m := DUMP.search(line):
            pictures.setdefault(int(m.group(2)), (m.group(1), ratio, gains))
        elif m := STEP.search(line):
            pending = round(float(m.group(1)))
        elif (m := FRAME.search(line)) and pending is not None:
            steps.append((int(m.group(1)), pending))
            pending = None
    return pictures, steps, printed


def means(path):
    """Mean R, G, B (0 to 1) of a 640 x 480 4:2:0 picture."""
    data = np.fromfile(path, np.uint8)
    if data.size != W * H * 3 // 2:
        raise ValueError(f"{path}: {data.size} bytes, not a {W} x {H} 4:2:0 picture")
    y = (data[:W * H].astype(float).mean() - 16) / 219
    uv = data[W * H:].reshape(-1, 2).astype(float)
    cb, cr = (uv[:, 0].mean() - 128) / 224, (uv[:, 1].mean() - 128) / 224
    r, b = y + 1.5748 * cr, y + 1.8556 * cb
    return r, (y - 0.2126 * r - 0.0722 * b) / 0.7152, b


def main(d, log, after=20, known=()):
    pictures, steps, printed = read_log(log)
    failed, passed = [], 0

    def check(name, ok, detail):
        nonlocal passed
        if name in known:
            print(f"{name}: {'now right: drop it from the known faults' if ok else 'known WRONG'} ({detail})")
            ok = not ok
        else:
            print(f"{name}: {'ok' if ok else 'WRONG'} ({detail})")
        if ok:
            passed += 1
        else:
            failed.append(name)

    if not pictures:
        check("pictures", False, "none dumped")
    else:
        first = min(pictures)
        r, g, b = means(os.path.join(d, os.path.basename(pictures[first][0])))
        check(f"first picture (frame {first})", abs(r - b) > 0.2 * max(r, b),
              f"mean R {r:.3f} G {g:.3f} B {b:.3f}, gB/gR {pictures[first][1]:.3f}")
        check(f"first picture (frame {first}): default gains", pictures[first][2] == (7611, 9183),
              f"R, B gains {pictures[first][2]}")
    for frame, kelvin in steps:
        at = frame + after
        if kelvin not in SCENES or at not in pictures:
            check(f"{kelvin} K, frame {at}", False, "no such scene or no picture")
            continue
        path, ratio, _ = pictures[at]
        want = SCENES[kelvin][0] / SCENES[kelvin][1]
        check(f"{kelvin} K, frame {at}: gains", abs(ratio / want - 1) <= 0.02, f"gB/gR {ratio:.4f}, scene R/B {want:.4f}")
        r, g, b = means(os.path.join(d, os.path.basename(path)))
        check(f"{kelvin} K, frame {at}: picture", abs(r - b) <= 0.02 * max(r, b),
              f"mean R {r:.4f} G {g:.4f} B {b:.4f}")
    if not steps:
        check("scene steps", False, "none in the log")
    # The host model's own means of every picture the checks read.
    read = [min(pictures)] + [f + after for f, _ in steps] if pictures else []
    off = [f for f in read if f in pictures and (f not in printed or max(
        abs(h - n) for h, n in zip(printed[f], means(os.path.join(d, os.path.basename(pictures[f][0]))))) > 2e-4)]
    check("host model's means", bool(read) and not off, f"pictures {off or read}")
    print(f"{passed} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    import argparse
    p = argparse.ArgumentParser(usage=__doc__)
    p.add_argument("dir")
    p.add_argument("log")
    p.add_argument("--after", type=int, default=20)
    p.add_argument("--known-wrong", action="append", default=[])
    a = p.parse_args()
    sys.exit(main(a.dir, a.log, a.after, a.known_wrong))
