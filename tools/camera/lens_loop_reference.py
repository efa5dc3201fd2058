#!/usr/bin/env python3
"""The focus loop's reference: the documented controller (v01 of
aps_design.py) on the simulated lens (80 Hz, Q 5, its position cubic, 20 um
of sag, the bottom stop), the plant held at each drive between events
(scipy's zero-order-hold discretisation), sampled when the chip took its
Hall readings and driven when the chip took each drive: the bus timing of
the image's run (its "lens-event" lines under --lens-trace), so the
reference has the same 1 kHz sampling and the same delay from a reading
to its drive: each changed drive is the chip's next drive write after its
reading, in order, so a reading that other traffic on the bus delayed
past the loop's next one keeps its own drive. The controller computes as
the documented one does: single precision, its inputs taken from the
loop's origin (the re-anchoring sample's feedback), each sum in order; in
double precision on the raw positions an output a hair under a whole code
truncates to the code below where the loop's goes to the code itself.

`lens_loop_reference.py OUTPUT [--ms 100] [--tolerance 0.5]` simulates the loop the host started with its target
already set (0x780 before 0x784), from the loop's first reading, and
compares the image's traced positions ("lens-trace" lines) of the first
--ms milliseconds with it; it exits 1 when one differs by more than
--tolerance um. The feedback is the position both focus drivers measure
from the Hall code: the line of the module image's APS block
(tools/camera/imx405_nvm.py)."""
import argparse
import math
import re
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, __import__("os").path.dirname(__file__))
import aps_design  # noqa: E402
from block_nvm import float24  # noqa: E402
from imx405_nvm import CUBIC, MA_PER_CODE  # noqa: E402  (um from mA, mA a code)
import imx405_nvm  # noqa: E402

SAG = 20.0
F0 = 80.0


def module_float24(value):
    """The value as the module image's 24-bit float carries it."""
    b = float24(value)
    exponent, fraction = b[2] & 0x7F, b[0] | b[1] << 8
    v = 0.0 if exponent == 0 else (1 + fraction / 65536.0) * 2.0 ** (exponent - 63)
    return -v if b[2] & 0x80 else v


# The module record's position from the Hall code (its APS block's line).
LINE = tuple(np.float32(module_float24(v)) for v in imx405_nvm.LINE)
TARGET = 25600  # 100 um in 1/256 um
HOLD = 3  # the re-anchoring sample and its two held ones drive 0


def rest(ma):
    return CUBIC[0] + ma * (CUBIC[1] + ma * (CUBIC[2] + ma * CUBIC[3]))


def current_for(z):
    lo, hi = -1024 * MA_PER_CODE, 1024 * MA_PER_CODE
    if z <= rest(lo):
        return lo
    if z >= rest(hi):
        return hi
    for _ in range(60):
        mid = (lo + hi) / 2
        if rest(mid) < z:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def hall(z):
    return int(min(max(round(current_for(z + SAG) / MA_PER_CODE), -2048), 2047))


def feedback(h):
    v = LINE[0] + LINE[1] * np.float32(h)
    return int(np.float32(256) * np.float32(v))  # toward zero, as the drivers


class Plant:
    def __init__(self, q):
        w, zeta = 2 * np.pi * F0, 0.5 / q
        self.ac = np.array([[0, 1], [-w * w, -2 * zeta * w]])
        self.bc = np.array([[0], [w * w]])
        self.bottom = rest(0) - SAG
        self.x = np.array([self.bottom, 0.0])
        self.drive = 0
        self.cache = {}

    def advance(self, dt):
        if dt <= 0:
            return
        key = round(dt * 1e9)
        if key not in self.cache:
            ad, bd, _, _, _ = signal.cont2discrete((self.ac, self.bc, np.eye(2), np.zeros((2, 1))), key * 1e-9,
                                                   method="zoh")
            self.cache[key] = (ad, bd.ravel())
        ad, bd = self.cache[key]
        self.x = ad @ self.x + bd * (rest(self.drive * MA_PER_CODE) - SAG)
        if self.x[0] < self.bottom:
            self.x = np.array([self.bottom, max(self.x[1], 0.0)])


class Controller:
    """The documented state-space step in single precision: y = C·x + D·u
    from the old state, then x := A·x + B·u, u the target and the
    measurement less the origin, each sum from its first term on; the
    drive is y truncated."""

    def __init__(self, origin):
        a, b, c, d = aps_design.member(aps_design.MEMBERS[0])
        f = np.float32
        self.a = [[f(v) for v in row] for row in a]
        self.b = [[f(v) for v in row] for row in b]
        self.c, self.d = [f(v) for v in c], [f(v) for v in d]
        self.x = [f(0)] * len(self.c)
        self.origin = origin

    def step(self, target, measured):
        f = np.float32
        u = (f(target - self.origin), f(measured - self.origin))
        cx = f(0)
        for ci, xi in zip(self.c, self.x):
            cx = f(cx + ci * xi)
        du = f(f(0) + self.d[0] * u[0])
        y = f(cx + f(du + self.d[1] * u[1]))
        nxt = []
        for arow, brow in zip(self.a, self.b):
            s = f(0)
            for aij, xj in zip(arow, self.x):
                s = f(s + aij * xj)
            for bij, uj in zip(brow, u):
                s = f(s + bij * uj)
            nxt.append(s)
        self.x = nxt
        return int(np.clip(np.trunc(float(y)), -1023, 1023))


def parse(text):
    trace = {int(m.group(1)): float(m.group(2)) for m in re.finditer(r"lens-trace: (\d+) ms (-?[\d.]+) um", text)}
    events = [(float(m.group(1)), m.group(2), int(m.group(3)))
              for m in re.finditer(r"lens-event: ([\d.]+) ms (drive|hall) (-?\d+)", text)]
    return trace, events


def loop_reads(events):
    """The readings of the 1 kHz loop: from the first of six a millisecond apart."""
    reads = [t for t, kind, _ in events if kind == "hall"]
    for i in range(len(reads) - 6):
        if all(0.9 < reads[i + k + 1] - reads[i + k] < 1.1 for k in range(5)):
            return reads[i:]
    return []


def simulate(events, reads, q, end_ms):
    """The reference's position at every whole millisecond up to end_ms."""
    plant = Plant(q)
    loop = None
    writes = sorted(t for t, kind, _ in events if kind == "drive")
    # The run's usual delay from a reading to its drive, for a drive the
    # trace no longer holds.
    delays = []
    for k, t in enumerate(reads):
        nxt = reads[k + 1] if k + 1 < len(reads) else math.inf
        w = [x for x in writes if t <= x < nxt]
        if w:
            delays.append(w[0] - t)
    usual = float(np.median(delays)) if delays else 0.0
    # Before the loop the chip's own drives (the start's), as they came.
    start = [(t, "drive", v) for t, kind, v in events if kind == "drive" and t < reads[0]]
    last = start[-1][2] if start else 0
    timeline = list(start)
    timeline += [(t, "read", k) for k, t in enumerate(reads) if t <= end_ms]
    timeline += [(float(m), "ms", m) for m in range(1, int(end_ms) + 1)]
    # The loop writes a drive only when it changes, in the order of its
    # readings: each changed drive takes the next write at or after its
    # reading, however late other traffic on the bus made it (a late
    # reading's drive can go out after the next reading).
    loop_writes = [x for x in writes if x >= reads[0]]
    claimed = 0
    order = {"drive": 0, "apply": 0, "read": 1, "ms": 2}
    out = {}
    now = 0.0
    while timeline:
        timeline.sort(key=lambda e: (e[0], order[e[1]]))
        t, kind, value = timeline.pop(0)
        plant.advance((t - now) / 1000)
        now = t
        if kind in ("drive", "apply"):
            plant.drive = value
        elif kind == "ms":
            out[value] = plant.x[0]
        else:
            k = value
            fb = feedback(hall(plant.x[0]))
            if loop is None:
                loop = Controller(fb)
            u = loop.step(TARGET, fb) if k >= HOLD else 0
            if u == last:
                continue
            last = u
            while claimed < len(loop_writes) and loop_writes[claimed] < t:
                claimed += 1
            at = t + usual
            if claimed < len(loop_writes):
                at = loop_writes[claimed]
                claimed += 1
            timeline.append((at, "apply", u))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("output")
    ap.add_argument("--q", type=float, default=5.0)
    ap.add_argument("--ms", type=int, default=100)
    ap.add_argument("--tolerance", type=float, default=0.5)
    args = ap.parse_args()
    with open(args.output, encoding="utf-8", errors="replace") as f:
        trace, events = parse(f.read())
    reads = loop_reads(events)
    if not trace or not reads:
        print("lens reference: the output has no lens trace or no loop readings")
        return 1
    first = math.ceil(reads[0])
    last = first + args.ms
    if last not in trace:
        print("lens reference: the trace ends before %d ms" % last)
        return 1
    ref = simulate(events, reads, args.q, last)
    worst, at = 0.0, first
    for m in range(first, last + 1):
        diff = abs(trace[m] - ref[m])
        if diff > worst:
            worst, at = diff, m
    print("lens reference: %d ms from %d ms (the loop's first reading at %.3f ms), largest difference %.3f um at "
          "%d ms (traced %.3f, reference %.3f), the lens at %.3f um at the end"
          % (args.ms, first, reads[0], worst, at, trace[at], ref[at], trace[last]))
    return 0 if worst <= args.tolerance else 1


if __name__ == "__main__":
    sys.exit(main())
