#!/usr/bin/python3
"""The recorder's bit stream decoded with numpy, and a walk counted in it.

A device held at a tilt is walked at 2 steps a second for 60 s (100 Hz
accelerometer samples in g); the firmware's coding (the tool given as
argument) records every 4th sample (rate 25) and sends each full buffer as
218-byte chunks. This reader, written from the chunk and frame layouts,
joins each buffer's chunks (index from 0, one counter and first-frame time,
200 data bytes but the flagged last), decodes the frames (bits from the top
of each byte, values least significant bit first; the time as the second
difference in 4 bits or the escape -8 and the 64-bit time; a 3-bit width
code of 5, 6, 7, 8, 9, 10, 13 or 24 bits; the deltas x 4096 summed from 0
in each buffer) and must get back every recorded sample exactly as
truncated to 1/4096 g; the steps counted in the decoded magnitude must be
the walk's own.
"""
import subprocess
import sys

import numpy as np
from scipy.signal import find_peaks

WIDTHS = [5, 6, 7, 8, 9, 10, 13, 24]
RATE, DIVISOR, CADENCE, SECONDS = 100, 4, 2.0, 60


def walk(seed=1):
    rng = np.random.default_rng(seed)
    t = np.arange(SECONDS * RATE) / RATE
    w = 2 * np.pi * CADENCE
    user = np.stack([0.105 * np.sin(w * t + 1.1), 0.07 * np.sin(w / 2 * t),
                     0.35 * (np.sin(w * t) + 0.3 * np.sin(2 * w * t + 0.7))], axis=1)
    tilt = np.array([[1, 0, 0], [0, np.cos(0.5), -np.sin(0.5)], [0, np.sin(0.5), np.cos(0.5)]])
    accel = (user + [0, 0, 1]) @ tilt + rng.normal(0, 0.01, (len(t), 3))
    return (1000 + np.round(t * 1e6)).astype(np.int64), accel.astype(np.float32)


def chunks(tool, times, accel):
    lines = ["divisor %d" % DIVISOR] + ["%d %.9g %.9g %.9g" % (t, *a) for t, a in zip(times, accel)]
    out = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True)
    return [bytes.fromhex(line) for line in out.stdout.split()]


def buffers(packets):
    """Each buffer's bytes and first-frame time, checked from the chunk layout."""
    out, data, index = [], b"", 0
    for p in packets:
        if len(p) != 218 or p[0] != 25 or p[16] != 0:
            raise SystemExit("recorder: a chunk is not 218 bytes of kind 25 from the accelerometer")
        counter, count = int.from_bytes(p[2:6], "little"), int.from_bytes(p[6:8], "little")
        first, last = int.from_bytes(p[8:16], "little"), p[17]
        if p[1] != index or counter != len(out) or count > 200 or (not last and count != 200):
            raise SystemExit("recorder: chunk %d of buffer %d out of its layout" % (p[1], counter))
        data += p[18:18 + count]
        index += 1
        if last:
            out.append((data, first))
            data, index = b"", 0
    return out


class Bits:
    def __init__(self, data):
        self.bits = np.unpackbits(np.frombuffer(data, dtype=np.uint8))  # the top of each byte first
        self.at = 0

    def left(self):
        return len(self.bits) - self.at

    def value(self, n, signed=True):
        field = self.bits[self.at:self.at + n].astype(np.uint64)
        self.at += n
        v = int((field << np.arange(n, dtype=np.uint64)).sum())  # least significant first
        return v - (1 << n) if signed and v >> (n - 1) else v


def decode(data):
    b, frames = Bits(data), []
    previous_time = previous_difference = 0
    stored = np.zeros(3, dtype=np.int64)
    while b.left() >= 4 + 3 + 3 * WIDTHS[0]:
        dod = b.value(4)
        t = b.value(64, signed=False) if dod == -8 else previous_time + previous_difference + dod
        previous_difference, previous_time = t - previous_time, t
        width = WIDTHS[b.value(3, signed=False)]
        stored = stored + [b.value(width) for _ in range(3)]
        frames.append((t, stored.copy()))
    return frames


def main(tool):
    times, accel = walk()
    recorded = [(t, a) for i, (t, a) in enumerate(zip(times, accel)) if i % DIVISOR == 0]
    decoded, failed = [], False
    for data, first in buffers(chunks(tool, times, accel)):
        frames = decode(data)
        if not frames or frames[0][0] != first:
            failed = True
            print("a buffer's first frame is not at its chunks' time")
        decoded += frames
    exact = len(decoded) > 0 and all(
        t == rt and np.array_equal(v, np.trunc(ra.astype(np.float64) * 4096).astype(np.int64))
        for (t, v), (rt, ra) in zip(decoded, recorded))
    print("%d samples recorded, %d decoded from full buffers: %s" % (len(recorded), len(decoded), "exact" if exact else "DIFFERENT"))
    magnitude = np.linalg.norm(np.array([v for _, v in decoded]) / 4096.0, axis=1)
    peaks, _ = find_peaks(magnitude - magnitude.mean(), height=0.15, distance=int(0.3 * RATE / DIVISOR))
    span = (decoded[-1][0] - decoded[0][0]) * 1e-6 if decoded else 0
    walked = CADENCE * span
    steps_ok = abs(len(peaks) - walked) <= 2
    print("%d steps counted in %.1f s of decoded samples, %.0f walked: %s" % (len(peaks), span, walked, "ok" if steps_ok else "FAILED"))
    return 0 if exact and steps_ok and not failed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
