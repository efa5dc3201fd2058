#!/usr/bin/python3
"""Reference tables of the detection nodes: assignment totals by scipy's
linear_sum_assignment on random square and rectangular cost tables, and the
candidates of a numpy decoder of the detector's tensors (written from the
decoder's description: every full-resolution cell above its scale's
objectness threshold, the listed-class decision with its logit margin and
softmax, the anchor box decoding and the roll and yaw bins) for hand-made
cells on the face detector's six scales. Writes a C++ include."""
import math
import sys

import numpy as np
from scipy.optimize import linear_sum_assignment

rng = np.random.default_rng(20270101)
out = []


def floats(name, a):
    a = np.asarray(a, dtype=np.float32).ravel()
    body = ", ".join("%.9ef" % v for v in a) if a.size else "0.0f"
    out.append("static const float %s[] = {%s};" % (name, body))


def ints(name, a, kind="int"):
    a = np.asarray(a).ravel()
    body = ", ".join(str(int(v)) for v in a) if a.size else "0"
    out.append("static const %s %s[] = {%s};" % (kind, name, body))


# Assignment: rows x cols in [0, 1); the solver sees them padded square
# with 2.0 (the association's dummy cost); compare the real cells' total.
shapes = [(n, n) for n in range(2, 11)] * 3 + [(3, 7), (7, 3), (10, 4), (4, 10), (1, 6), (9, 10), (10, 9), (5, 8)]
tables, totals, dims = [], [], []
for r, c in shapes:
    m = rng.random((r, c), dtype=np.float32)
    if len(tables) % 5 == 4:
        m = np.round(m * 4) / 4  # ties and exact zeros
    rows, cols = linear_sum_assignment(m.astype(np.float64))
    totals.append(m.astype(np.float64)[rows, cols].sum())
    tables.append(m.ravel())
    dims += [r, c]
floats("kMunkresCosts", np.concatenate(tables))
ints("kMunkresDims", dims, "unsigned")
out.append("static const double kMunkresTotals[] = {%s};" % ", ".join("%.12e" % t for t in totals))

# The decoder: the face default's geometry.
W_IN, H_IN = 608.0, 448.0
mw = [76, 38, 19, 10, 8, 6]
mh = [56, 28, 14, 7, 5, 3]
x0 = [7.5, 15.5, 31.5, 31.5, 95.5, 159.5]
y0 = [7.5, 15.5, 31.5, 63.5, 127.5, 191.5]
step = [8, 16, 32, 64, 64, 64]
apc = [10, 10, 10, 10, 10, 5]
sizes = [[17.92, 26.88], [40.32, 60.11], [89.6, 126.7], [179.2, 219.5], [268.8, 329.2], [403.2]]
r2, r3 = math.sqrt(2.0), math.sqrt(3.0)
anchors = []
for s in range(6):
    row = []
    for size in sizes[s]:
        size = np.float32(size)
        row += [(size, size), (size / np.float32(r2), size * np.float32(r2)), (size * np.float32(r2), size / np.float32(r2)),
                (size * np.float32(r3), size / np.float32(r3)), (size / np.float32(r3), size * np.float32(r3))]
    anchors.append(row)
thr = [0, 0.59, 0.6, 0.62, 0.76, 0, 0.76, 0, 0, 1.0]
slot_class = [1, 2, 3, 4, 6, 9]
rolls = [180 - 30 * i for i in range(12)]
yaws = [-90 + 45 * i for i in range(5)]
obj_thr = [math.log(0.3 / 0.7)] * 2 + [math.log(0.1 / 0.9)] * 4
CLASS_Q, BOX_Q, ANGLE_Q, OBJ_Q = 1.0, 0.0625, 1.0, 1.0

# Cells: scale, anchor, x, y, objectness, 7 class logits, 4 box offsets,
# 12 roll logits, 5 yaw logits (raw int8).
cells = []


def cell(s, a, x, y, obj, cls, box, roll=None, yaw=None):
    roll = roll if roll is not None else [0] * 12
    yaw = yaw if yaw is not None else [0] * 5
    cells.append([s, a, x, y, obj] + list(cls) + list(box) + list(roll) + list(yaw))


cell(0, 0, 10, 12, 3, [0, 6, 1, 0, 0, 0, 0], [4, -3, 2, 1], roll=[0] * 6 + [5] + [0] * 5, yaw=[0, 0, 1, 7, 0])
cell(0, 1, 40, 30, 2, [0, 5, 0, 0, 0, 0, 0], [-2, 5, -1, 3], roll=[9] + [0] * 11)  # non-square: no angles
cell(0, 5, 75, 55, 1, [1, 7, 7, 0, 0, 0, 0], [0, 0, 0, 0], roll=[3] * 12, yaw=[2] * 5)  # tie: lower channel wins
cell(0, 2, 20, 20, -1, [0, 9, 0, 0, 0, 0, 0], [0, 0, 0, 0])  # objectness below threshold
cell(1, 3, 5, 7, 4, [0, 0, 6, 0, 0, 0, 0], [8, 8, -4, 4])  # class 2
cell(1, 0, 37, 27, 0, [0, 2, 2, 2, 2, 2, 2], [0, 0, 0, 0])  # margin passes, probability does not
cell(2, 7, 9, 3, 2, [3, 0, 0, 5, 0, 0, 0], [-6, 2, 3, -2])  # object class 3
cell(2, 0, 18, 13, 2, [0, 1, 0, 0, 0, 0, 0], [0, 0, 0, 0])  # logit margin too small
cell(3, 5, 4, 6, 5, [0, 8, 0, 0, 0, 0, 0], [1, 1, 1, 1], roll=[0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0], yaw=[6, 0, 0, 0, 0])
cell(4, 9, 7, 4, 2, [0, 0, 0, 0, 0, 9, 0], [0, -8, 2, 0])  # slot 4: class 6
cell(5, 4, 5, 2, 3, [0, 0, 0, 0, 8, 0, 0], [3, 3, 0, 0])  # class 4, last scale
cell(5, 0, 0, 0, 4, [0, 0, 0, 0, 0, 0, 9], [0, 0, 0, 0])  # class 9: threshold 1.0 never passes

expected = []
for c in cells:
    s, a, x, y, obj = c[:5]
    z = np.array(c[5:12], dtype=np.float32) * CLASS_Q
    d = np.array(c[12:16], dtype=np.float32)
    roll = np.array(c[16:28], dtype=np.float32) * ANGLE_Q
    yaw = np.array(c[28:33], dtype=np.float32) * ANGLE_Q
    if not obj * OBJ_Q > obj_thr[s]:
        continue
    listed = z[1:7]
    k = int(np.argmax(listed))
    L, O = listed[k], z[0]
    cid = slot_class[k]
    t = thr[cid]
    lt = -math.inf if t <= 0 else math.inf if t >= 1 else math.log(t / (1 - t))
    if L - O < np.float32(lt):
        continue
    p = np.exp(L) / np.exp(z).sum()
    if not p > np.float32(t):
        continue
    g = sum(apc[:s]) + a
    aw_px, ah_px = anchors[s][a]
    cx = (x0[s] + step[s] * x) / W_IN
    cy = (y0[s] + step[s] * y) / H_IN
    aw, ah = aw_px / W_IN, ah_px / H_IN
    w = aw * math.exp(BOX_Q * d[2])
    h = ah * math.exp(BOX_Q * d[3])
    x1 = cx + aw * BOX_Q * d[0] - w / 2
    y1 = cy + ah * BOX_Q * d[1] - h / 2
    square = abs(aw_px - ah_px) < 1.1920929e-7
    r_, y_ = 0.0, 0.0
    if cid == 1 and square:
        r_ = float(rolls[int(np.argmax(roll))])
        y_ = float(yaws[int(np.argmax(yaw))])
    dx = ((x1 + x1 + w) / 2 - cx) / aw
    dy = ((y1 + y1 + h) / 2 - cy) / ah
    key = (1 - p) + math.sqrt(dx * dx + dy * dy)
    expected.append([x1, y1, x1 + w, y1 + h, cid, p, r_, y_, 1 if square else 0, key])
expected.sort(key=lambda e: e[9])
ints("kDecoderCells", np.array(cells).ravel())
out.append("static const unsigned kDecoderCellWords = 33;")
floats("kDecoderExpected", np.array(expected).ravel())
out.append("static const float kDecoderScales[] = {%.9ef, %.9ef, %.9ef, %.9ef};" % (CLASS_Q, BOX_Q, ANGLE_Q, OBJ_Q))

with open(sys.argv[1], "w") as f:
    f.write("// Generated by detection_vectors.py; do not edit.\n")
    f.write("\n".join(out) + "\n")
