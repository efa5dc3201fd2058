#!/usr/bin/env python3
"""Host-side oracle of the delivered pictures: for every picture the host
model dumped (DIR/frame-N-poolP.bin: the luma plane, then the interleaved
CbCr plane of a 4:2:0 picture) whose raw input it dumped too
(DIR/frame-N-raw.bin: packed 14-bit pixels, four in seven bytes, lines on
the file's stride), numpy's back end (back_end_model.py) is run on the raw
frame and every code compared: each within TOLERANCE. OpenCV checks the
oracle's bilinear demosaic on the same frame away from the edges
(COLOR_BayerGB2RGB) and reads the planes back (COLOR_YUV2RGB_NV12) as a
check of their layout. Exit 1 on a difference, or when no picture could be
checked. With --log, each picture is made with the white-balance stage and
back-end scaler 0's window and source (a source half the frame's width: the
raw scaler binned it side by side) (and the lens-shading grid, the defect sites, the colour matrix)
of the last "engine: go" line before its dump, its colour order, its tone curve, and its
polyphase tables where the line gives them (a scaled picture).
With --ramp, a picture without a raw dump is checked against the link
sensors' frame (their 10-bit ramp (x + y) & 0x3FF on the 14-bit bus, the
frame's number in the first pixel); --most N checks the first N pictures;
--frames FIRST END only the pictures of frames FIRST to END - 1.

    picture_check.py DIR [WIDTH HEIGHT] [--log HOST_LOG] [--ramp] [--most N] [--frames FIRST END]"""
import glob
import os
import re
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from back_end_model import Ccm, Lsc, Wbg, black_level, demosaic, picture, unpack  # noqa: E402

BITS, TOLERANCE = 14, 1


STAGE = "".join(rf"{',' if k else ''} {name} gain (\d+) shift (\d+) offsets (-?\d+) (-?\d+) clips (-?\d+) (\d+)"
                for k, name in enumerate(("R", "B", "Gr", "Gb")))
GO = re.compile(r"engine: go \d+: source \d+ bank \d WBG (on|off)" + STAGE)
BLC = re.compile(r"; BLC (on|off)" + STAGE)
BES0 = re.compile(r"; BES 0 (?:on|off) src \d+x\d+ out \d+x\d+ crop (\d+),(\d+) step (\d+) (\d+)")
SOURCE = re.compile(r"; BES 0 (?:on|off) src (\d+)x(\d+) ")
DUMP = re.compile(r"dump: (\S*frame-\d+-pool\d+\.bin)")
CCM = re.compile(r"; CCM m" + r" (-?\d+)" * 9 + r" in" + r" (-?\d+)" * 3 + r" out" + r" (-?\d+)" * 3 + r" clips"
                 + r" (-?\d+) (\d+)" * 3)


TAPS = re.compile(r"; BES 0 taps((?: -?\d+){144})")
LSC = re.compile(r"; LSC (\d+)x(\d+) interval (\d+) (\d+) offset (\d+) (\d+) gains((?: \d+)+)")
TC = re.compile(r"; TC on((?: \d+){771})")
DPC = re.compile(r" DPC on static \d+((?: \d+,\d+)*)")
FIRST = re.compile(r"; first pixel (R|Gr|Gb|B)\b")
FIRSTS = ("R", "Gr", "Gb", "B")
# OpenCV's Bayer codes name the second row's second and third sites.
CV_BAYER = (cv2.COLOR_BayerBG2RGB, cv2.COLOR_BayerGB2RGB, cv2.COLOR_BayerGR2RGB, cv2.COLOR_BayerRG2RGB)


def gain_stage(m):
    """A gain stage from its text (channels R, B, Gr, Gb) in its order Gr, R, B, Gb."""
    f = [int(v) for v in m.groups()[1:]]
    by = lambda k: tuple(f[6 * c + k] for c in (2, 0, 1, 3))  # noqa: E731
    return Wbg(m.group(1) == "off", by(0), by(1), by(2), by(3), by(4), by(5))


def stages(log):
    """The white-balance stage (and scaler window) of each picture dumped: by file name."""
    out, stage = {}, None
    for line in open(log, errors="replace"):
        go = GO.search(line)
        if go:
            stage = gain_stage(go)
            black = BLC.search(line)
            stage.blc = gain_stage(black) if black else None
            scaler = BES0.search(line)
            stage.crop = tuple(int(v) for v in scaler.groups()) if scaler else None
            source = SOURCE.search(line)
            stage.source = tuple(int(v) for v in source.groups()) if source else None
            filtered = TAPS.search(line)
            stage.taps = None
            if filtered and stage.crop:
                t = [int(v) for v in filtered.group(1).split()]
                stage.taps = (stage.crop[2], stage.crop[3], t[:72], t[72:])
            shading = LSC.search(line)
            stage.lsc = None
            if shading:
                c, r, ix, iy, ox, oy = (int(v) for v in shading.groups()[:6])
                stage.lsc = Lsc(c, r, (ix, iy), (ox, oy), [int(v) for v in shading.group(7).split()])
            corrected = DPC.search(line)
            stage.dpc = [tuple(int(v) for v in p.split(",")) for p in corrected.group(1).split()] if corrected else None
            order = FIRST.search(line)
            stage.first = FIRSTS.index(order.group(1)) if order else 1
            curve = TC.search(line)
            stage.curve = [int(v) for v in curve.group(1).split()] if curve else None
            matrix = CCM.search(line)
            stage.ccm = None
            if matrix:
                v = [int(x) for x in matrix.groups()]
                stage.ccm = Ccm(False, v[:9], v[9:12], v[12:15], v[15::2], v[16::2])
        dump = DUMP.search(line)
        if dump:
            out[os.path.basename(dump.group(1))] = stage
    return out


def ramp(frame, w, h):
    """A link sensor's frame as the receiver writes it."""
    y, x = np.mgrid[0:h, 0:w]
    codes = ((x + y) & 0x3FF).astype(np.int64)
    codes[0, 0] = frame & 0x3FF
    return codes << (BITS - 10)


def binned(stage, w, h):
    """Whether the raw scaler halved the frame across: the back end's
    source (scaler 0's input, the demosaic's output) half the raw width."""
    source = getattr(stage, "source", None)
    return bool(source) and w % 4 == 0 and source == (w // 2, h)


def check(path, raw_path, w, h, stage, frame=0):
    first = getattr(stage, "first", 1)  # the frame's colour order, GRBG unless the run names another
    if raw_path is None:
        codes = ramp(frame, w, h)
    else:
        raw = open(raw_path, "rb").read()
        if len(raw) % h:
            return f"{raw_path}: {len(raw)} bytes are not {h} lines"
        codes = unpack(raw, w, h, BITS, len(raw) // h)
    ey, euv = picture(codes, BITS, w, h, 20, stage, getattr(stage, "crop", None), getattr(stage, "ccm", None),
                       getattr(stage, "lsc", None), getattr(stage, "taps", None), getattr(stage, "curve", None),
                       getattr(stage, "blc", None), getattr(stage, "dpc", None), binned(stage, w, h), first)
    mosaic = black_level(codes, BITS, getattr(stage, "blc", None), first)
    cv = cv2.cvtColor(mosaic.astype(np.uint16), CV_BAYER[first]).astype(np.int64)
    dd = int(np.abs(cv[2:-2, 2:-2] - demosaic(mosaic, first)[2:-2, 2:-2]).max())
    if dd > TOLERANCE:
        return f"{raw_path}: the oracle's demosaic is {dd} off OpenCV's"
    got = np.fromfile(path, np.uint8)
    if got.size != ey.size + euv.size:
        return f"{path}: {got.size} bytes, not a {w} x {h} 4:2:0 picture"
    gy, guv = got[:w * h].reshape(h, w).astype(int), got[w * h:].reshape(euv.shape).astype(int)
    dy, duv = int(np.abs(gy - ey).max()), int(np.abs(guv - euv).max())
    rgb = cv2.cvtColor(got.reshape(h * 3 // 2, w), cv2.COLOR_YUV2RGB_NV12)
    if rgb.shape != (h, w, 3):
        return f"{path}: OpenCV reads {rgb.shape}"
    if dy > TOLERANCE or duv > TOLERANCE:
        return f"{path}: luma within {dy}, chroma within {duv} of numpy's"
    return None


def main(d, w=640, h=480, log=None, link_ramp=False, most=None, frames=None):
    checked, wrong = 0, 0
    made_with = stages(log) if log else {}
    for path in sorted(glob.glob(os.path.join(d, "frame-*-pool*.bin"))):
        if most is not None and checked >= most:
            break
        frame, pool = re.search(r"frame-(\d+)-pool(\d+)", path).groups()
        if frames and not frames[0] <= int(frame) < frames[1]:
            continue
        raw_path = os.path.join(d, f"frame-{frame}-raw.bin")
        if not os.path.exists(raw_path):
            if not link_ramp:
                continue
            raw_path = None
        stage = made_with.get(os.path.basename(path)) if log else Wbg()
        fault = check(path, raw_path, w, h, stage, int(frame)) if stage else "no back-end request before it in the log"
        print(f"picture of frame {frame} (pool {pool}): {'WRONG: ' + fault if fault else 'as numpy'}")
        checked += 1
        wrong += fault is not None
    print(f"picture oracle: {checked} pictures checked, {wrong} wrong")
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    args = sys.argv[1:]
    log = None
    if "--log" in args:
        at = args.index("--log")
        if at + 1 >= len(args):
            sys.exit(__doc__)
        log = args[at + 1]
        del args[at:at + 2]
    link_ramp = "--ramp" in args
    if link_ramp:
        args.remove("--ramp")
    most = None
    if "--most" in args:
        at = args.index("--most")
        if at + 1 >= len(args):
            sys.exit(__doc__)
        most = int(args[at + 1])
        del args[at:at + 2]
    frames = None
    if "--frames" in args:
        at = args.index("--frames")
        if at + 2 >= len(args):
            sys.exit(__doc__)
        frames = (int(args[at + 1]), int(args[at + 2]))
        del args[at:at + 3]
    if len(args) not in (1, 3):
        sys.exit(__doc__)
    sys.exit(main(args[0], *(int(v) for v in args[1:]), log=log, link_ramp=link_ramp, most=most, frames=frames))
