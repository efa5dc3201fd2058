#!/usr/bin/python3
"""Writes the host's structured-light files for the simulated VD56G0's
frames (1104 x 1312, 16-bit samples on 2240-byte lines as the sensor
interface lays them unpacked): the projector's dot pattern as the model
defines it (sim/devices/vd56g0_dot_pattern.h, rebuilt here from that
definition), to be packed by irzv_pack.py as the reference, and the depth
calibration of tools/camera/depth_scene.py: the depth preset's 640 x 480
about the frame's centre (the depth block model has no scaler: it
matches the whole frame against the reference as they lie and writes the
output's 640 x 480 from the map's first line and column).

  vd56g0_reference.py OUT_DIR   -> OUT_DIR/pattern.u16, OUT_DIR/calibration.bin
"""
import os
import sys

import numpy as np

import depth_scene

W, H, STRIDE = 1104, 1312, 2240


def noise(u, v):
    m = np.uint32(0xFFFFFFFF)
    with np.errstate(over='ignore'):
        x = (u.astype(np.uint32) * np.uint32(0x9E3779B1) + v.astype(np.uint32) * np.uint32(0x85EBCA77) +
             np.uint32(0x1234567)) & m
        x ^= x >> np.uint32(15)
        x = x * np.uint32(0x2C1B3C6D)
        x ^= x >> np.uint32(12)
        x = x * np.uint32(0x297A2D39)
        x ^= x >> np.uint32(15)
    return (x >> np.uint32(22)).astype(np.int64)


def pattern(w, h):
    u = np.arange(w)[None, :].repeat(h, 0)
    v = np.arange(h)[:, None].repeat(w, 1)
    s = np.zeros((h, w), dtype=np.int64)
    for dv in (-1, 0, 1):
        for du in (-1, 0, 1):
            s += noise(np.maximum(u + du, 0), np.maximum(v + dv, 0))
    return (64 + (900 * s + 4603) // 9207).astype('<u2')


def main(out):
    os.makedirs(out, exist_ok=True)
    lines = np.zeros((H, STRIDE // 2), dtype='<u2')
    lines[:, :W] = pattern(W, H)
    lines.tofile(os.path.join(out, 'pattern.u16'))
    with open(os.path.join(out, 'calibration.bin'), 'wb') as f:
        f.write(depth_scene.calibration())


if __name__ == '__main__':
    main(sys.argv[1])
