#!/usr/bin/python3
"""Writes a time-of-flight point cloud as the depth camera's output buffer
carries it: the point count, then 1152-entry planes of confidence, two
per-point values, x, y and depth (float), a word plane, and the 48-byte
trailer (its time word at 24, the cloud's 320 x 224 size) and a closing
64-bit word. The points lie on an 8-pixel grid; every depth is DEPTH, or
INSIDE within the box X0..X1, Y0..Y1 (inclusive).

  tof_cloud.py OUT DEPTH [--box X0 X1 Y0 Y1 INSIDE] [--time T]
"""
import argparse
import struct

PLANE = 1152
WIDTH, HEIGHT = 320, 224


def cloud(depth, box=None, time=0):
    grid = [(float(x), float(y)) for y in range(4, HEIGHT, 8) for x in range(4, WIDTH, 8)]
    n = len(grid)

    def plane(v):
        return struct.pack('<%df' % PLANE, *(v + [0.0] * (PLANE - n)))

    def depth_at(x, y):
        if box and box[0] <= x <= box[1] and box[2] <= y <= box[3]:
            return box[4]
        return depth

    body = struct.pack('<HH', n, 0) + plane([0.9] * n) + plane([2.0] * n) + plane([1.0] * n)
    body += plane([x for x, _ in grid]) + plane([y for _, y in grid]) + plane([depth_at(x, y) for x, y in grid])
    body += struct.pack('<%dI' % PLANE, *([0] * PLANE))
    trailer = bytearray(48)
    struct.pack_into('<QII', trailer, 24, time, WIDTH, HEIGHT)
    return body + bytes(trailer) + struct.pack('<Q', 0)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('out')
    p.add_argument('depth', type=float)
    p.add_argument('--box', type=float, nargs=5, metavar=('X0', 'X1', 'Y0', 'Y1', 'INSIDE'))
    p.add_argument('--time', type=int, default=0)
    a = p.parse_args()
    with open(a.out, 'wb') as f:
        f.write(cloud(a.depth, a.box, a.time))


if __name__ == '__main__':
    main()
