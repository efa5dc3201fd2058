#!/usr/bin/env python3
"""Reads a run's host log (stdin) of a neutral scene of B codes a
millisecond (the first argument: the scene's green at unity gain) and
checks the sub-1-lux route on its last ten frames: the exposure at its
top, past the 40 ms a frame of 25 a second holds, and the sensor's
gain at its highest (16x, 0x1000), the lux of the lux-adaptive section
and of the white balance's summary below 1 (they are whole numbers: 0),
and each frame's picture at the level numpy gives from the scene, the
exposure and the gain the frame carries: B x t x g codes above the black
of 64, over the 959 codes from the black to the 10-bit clip, within 5 %
or half an 8-bit step.
"""
import re
import sys

import numpy as np

BLACK, CLIP, FRAME_US, TOP_GAIN = 64, 1023, 40000, 0x1000


def main():
    scene = float(sys.argv[1])
    log = sys.stdin.read()
    applied = {int(f): (int(t), int(g, 16))
               for f, t, g in re.findall(r"sensor: frame (\d+) exposure (\d+) us gain 0x([0-9a-f]+)", log)}
    pictures = {int(f): float(g) for f, g in re.findall(r"picture: frame (\d+), [^\n]*mean R [0-9.]+ G ([0-9.]+)", log)}
    lux = [int(v) for v in re.findall(r"meta: lux (\d+),", log)]
    wb_lux = [int(v) for v in re.findall(r"meta: white balance cct \d+, lux (\d+),", log)]
    frames = sorted(f for f in pictures if f in applied)[-10:]
    faults = []
    if len(frames) < 10 or len(lux) < 10 or len(wb_lux) < 10:
        faults.append(f"{len(frames)} pictured frames, {len(lux)} and {len(wb_lux)} lux readings")
    for f in frames:
        t, g = applied[f]
        want = scene * t / 1000.0 * g / 256.0 / (CLIP - BLACK)
        got = pictures[f]
        if t <= FRAME_US or g != TOP_GAIN:
            faults.append(f"frame {f}: exposure {t} us, gain {g:#x}")
        if abs(got - want) > max(0.05 * want, 0.5 / 255):
            faults.append(f"frame {f}: green {got:.4f}, numpy {want:.4f}")
    if any(v >= 1 for v in lux[-10:] + wb_lux[-10:]):
        faults.append(f"lux {lux[-10:]}, white balance lux {wb_lux[-10:]}")
    levels = np.array([pictures[f] for f in frames]) if frames else np.zeros(1)
    print(f"low light: frames {frames[:1]}..{frames[-1:]}, green {levels.mean():.4f}, lux {lux[-1:]} {wb_lux[-1:]}")
    for fault in faults:
        print("WRONG:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
