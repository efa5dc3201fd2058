#!/usr/bin/python3
"""Draws a 1104 x 1312 infrared picture with face discs and writes the frame
set the camera host model's "@frameset 3 FILE" hands to the face filter
(docs/camera.md, "Frame sets from the host").

  face_frameset.py OUT.fset [--face CX,CY,R ...] [--frame N] [--depth]
                   [--png OUT.png] [--expect OUT.json]

Each face is a disc of value 8000 on a background of 500 (16-bit). The
frame set holds: the picture as the raw frame, a frame metadata record
(strobe 3, projector mode 0, flow type 1), the host metadata with the
sections the face and attention filters use (0, 2 with a detection
request, 28, 35, 38, 44, 47, 40, 41) and the network image: the picture sampled down to 216 x 256
16-bit pixels (stride 432). --expect writes the drawn boxes (x, y, width,
height in picture pixels) for a check. --depth makes it a depth frame set
(sub-input 1, projector mode 0x2000, valid depth), which the filter passes
on without detection.
"""
import argparse
import json
import struct
import sys

import numpy
from PIL import Image, ImageDraw

WIDTH, HEIGHT = 1104, 1312
NET_W, NET_H = 216, 256
FACE, BACKGROUND = 8000, 500
# Host metadata sections: (index, bytes) in this order after the header.
SECTIONS = [(0, 780), (2, 5208), (28, 116), (35, 10032), (38, 148024), (44, 452), (47, 256), (40, 1788), (41, 64)]
HEADER = 20 + 4 * 64
META_BYTES = 12288


def picture(faces):
    img = Image.new("I;16", (WIDTH, HEIGHT), BACKGROUND)
    draw = ImageDraw.Draw(img)
    for cx, cy, r in faces:
        draw.ellipse([cx - r, cy - r, cx + r - 1, cy + r - 1], fill=FACE)
    return numpy.array(img, dtype=numpy.uint16)


def network_image(pic):
    xs = ((numpy.arange(NET_W) + 0.5) * WIDTH / NET_W).astype(int)
    ys = ((numpy.arange(NET_H) + 0.5) * HEIGHT / NET_H).astype(int)
    return pic[numpy.ix_(ys, xs)].astype("<u2")


def frame_meta(frame, depth):
    m = bytearray(META_BYTES)
    struct.pack_into("<I", m, 4, frame)
    struct.pack_into("<Q", m, 8, 1000 * frame)
    struct.pack_into("<I", m, 1564, 3)  # strobe: infrared
    struct.pack_into("<I", m, 1580, 1)  # flow type
    struct.pack_into("<Q", m, 120, 1 << 32)  # raw format field 1: the plane's start, 16-bit pixels
    struct.pack_into("<I", m, 11668, 0x2000 if depth else 0)  # projector mode
    m[9340] = 1 if depth else 0  # valid depth
    return bytes(m)


def host_meta(frame):
    at, table = HEADER, {}
    for k, size in SECTIONS:
        table[k] = at
        at += (size + 3) & ~3
    m = bytearray(at)
    struct.pack_into("<H", m, 0, 0x0D0A)
    struct.pack_into("<I", m, 12, frame)
    struct.pack_into("<I", m, 16, 64)
    for k, off in table.items():
        struct.pack_into("<I", m, 20 + 4 * k, off)
    struct.pack_into("<I", m, table[2] + 5204, 1)  # the host asks for detection
    return bytes(m)


def write_frameset(path, blobs, sub):
    head = b"FSET" + struct.pack("<III", 1, sub, 4)
    for data, stride in blobs:
        head += struct.pack("<II", len(data), stride)
    body = b""
    for data, _ in blobs:
        body += data + b"\0" * (-len(data) % 64)
    with open(path, "wb") as f:
        f.write(head + body)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("out")
    p.add_argument("--face", action="append", default=[], help="CX,CY,R in picture pixels")
    p.add_argument("--frame", type=int, default=1)
    p.add_argument("--depth", action="store_true")
    p.add_argument("--png")
    p.add_argument("--expect")
    a = p.parse_args(argv)
    faces = []
    for f in a.face:
        cx, cy, r = (int(v) for v in f.split(","))
        if r <= 0 or not (0 <= cx < WIDTH and 0 <= cy < HEIGHT):
            p.error("a face needs a centre inside the picture and a positive radius: %s" % f)
        faces.append((cx, cy, r))
    pic = picture(faces)
    net = network_image(pic)
    write_frameset(a.out, [(pic.astype("<u2").tobytes(), 2 * WIDTH), (frame_meta(a.frame, a.depth), 0),
                           (host_meta(a.frame), 0), (net.tobytes(), 2 * NET_W)], 1 if a.depth else 0)
    if a.png:
        Image.fromarray((pic >> 5).clip(0, 255).astype(numpy.uint8)).save(a.png)
    if a.expect:
        with open(a.expect, "w") as f:
            json.dump({"width": WIDTH, "height": HEIGHT,
                       "faces": [[cx - r, cy - r, 2 * r, 2 * r] for cx, cy, r in faces]}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
