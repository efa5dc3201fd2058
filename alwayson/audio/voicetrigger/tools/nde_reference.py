"""Numpy models of the keyword detector's stages, written from their
definitions: the front end (pre-emphasis, mean, window, 512-point FFT,
mel bank, log, DCT and lifter), the network's layers and the keyword
decoder. Used to build the test detector and to check the firmware's
stages."""
import struct

import numpy as np
import scipy.fft
from scipy.special import expit, log_softmax

FFT = 512
BINS = FFT // 2 + 1

FRONT_END_DEFAULTS = dict(shift=100000.0, window=250000.0, k=0.97, mean=1, hamming=1, fbank=0, power=0,
                          channels=26, low=-1.0, high=7999.0, warp=1.0, min_width=0.0, ceps=12, lifter=22,
                          c0=1, c0_first=0, floor_a=0.0, floor_b=1.0)


def pack_front_end(p):
    return struct.pack("<fffBBBBIffffIIBBBBffB3xII", p["shift"], p["window"], p["k"],
                       p["mean"], p["hamming"], p["fbank"], p["power"], p["channels"], p["low"], p["high"],
                       p["warp"], p["min_width"], p["ceps"], p["lifter"], p["c0"], p["c0_first"], 0, 0,
                       p["floor_a"], p["floor_b"], 0, 2, 2)


def mel(f):
    return 2595.0 * np.log10(1.0 + f / 700.0)


class FrontEnd:
    def __init__(self, p, rate):
        self.p = p
        self.n = int(np.float32(p["window"]) * rate / 1e7)
        self.h = max(1, int(np.float32(p["shift"]) * rate / 1e7))
        c = p["channels"]
        self.f = c if p["fbank"] else p["ceps"] + (1 if p["c0"] else 0)
        i = np.arange(self.n)
        self.win = (0.54 - 0.46 * np.cos(6.28318 * i / (self.n - 1))).astype(np.float32) if p["hamming"] \
            else np.ones(self.n, np.float32)
        half = rate / 2.0
        lo = 0.0 if p["low"] < 0 else mel(p["low"])
        hi_hz = p["high"]
        if hi_hz < 0:
            hi = mel(half)
        elif hi_hz > half + 1:
            hi = 0.0
        elif hi_hz > half:
            hi = mel(half)
        else:
            hi = mel(hi_hz) if p["low"] < hi_hz else 0.0
        delta = (hi - lo) / (c + 1)
        pos = [p["warp"] * ((10 ** ((lo + k * delta) / 2595.0) - 1) * 700.0) / half * BINS for k in range(c + 2)]
        m = p["min_width"] / half * BINS
        self.bank = np.zeros((c, BINS))
        for j in range(c):
            left, centre, right = pos[j], pos[j + 1], pos[j + 2]
            if centre - left < m:
                left = centre - m
            if right - centre < m:
                right = centre + m
            l, mid, r = int(np.rint(left)), int(np.rint(centre)), int(np.rint(right))
            for b in range(max(l, 0), min(r, BINS - 1) + 1):
                below = b <= mid if centre > mid else b < mid
                num, den = (b - left, centre - left) if below else (right - b, right - centre)
                self.bank[j, b] = max(num / den, 0.0) if den > 0 else 0.0
        self.bank = self.bank.astype(np.float32).astype(np.float64)
        k = np.arange(self.f)[:, None]
        n = np.arange(c)[None, :]
        a = (np.float32(3.14159) / np.float32(c) * k.astype(np.float32)).astype(np.float64)
        self.dct = (np.sqrt(2.0 / c) * np.cos((a * (n + 0.5)).astype(np.float32)).astype(np.float64))
        self.dct = self.dct.astype(np.float32).astype(np.float64)
        lif = [1.4144271226587684 / np.sqrt(2.0)]
        L = p["lifter"]
        lif += [1 + (L / 2.0) * np.sin(q * 3.14159 / L) if L else 1.0 for q in range(1, self.f)]
        self.lifter = np.array(lif, np.float32).astype(np.float64)
        self.floor = np.float32(p["floor_a"]) * np.float32(p["floor_b"])

    def frame(self, x):
        """One frame from N + 1 raw values."""
        x = np.asarray(x, np.float64)
        y = x[1:self.n + 1] - np.float32(self.p["k"]) * x[:self.n]
        m = np.mean(y)
        if np.isnan(m):
            y = np.where(np.isnan(y), 0.0, y)
            m = np.mean(y)
        if self.p["mean"]:
            y = y - m
        y = y * self.win
        spec = scipy.fft.rfft(np.concatenate([y, np.zeros(FFT - self.n)]))
        power = np.abs(spec) ** 2
        power[FFT // 4] = spec[FFT // 4].imag ** 2  # bin 128 keeps only its imaginary part
        power[0] = spec[0].real ** 2 + spec[-1].real ** 2
        power = power + 1.0
        if not self.p["power"]:
            power = np.sqrt(power)
        loge = np.log(self.bank @ power + self.floor)
        if self.p["fbank"]:
            return loge
        ceps = self.lifter * (self.dct @ loge)
        if self.p["c0"] and not self.p["c0_first"]:
            ceps = np.roll(ceps, -1)
        return ceps

    def features(self, samples):
        samples = np.asarray(samples, np.float64)
        out = []
        at = 0
        while at + self.n + 1 <= len(samples):
            out.append(self.frame(samples[at:at + self.n + 1]))
            at += self.h
        return np.array(out)


def dense(w, b, x):
    return w @ x + b


def q8_dense(wq, bias, scale, x):
    q = (np.rint(np.float32(x) * np.float32(255)).astype(np.int64) & 0xFF).astype(np.int64)
    acc = (wq[:, :len(q)].astype(np.int64) @ q + bias).astype(np.int64)
    acc = ((acc + 2 ** 31) % 2 ** 32 - 2 ** 31).astype(np.float32)
    return np.float32(np.float32(scale) / np.float32(255)) * acc


def sigmoid(x):
    return expit(x)


def lsm(x):
    return log_softmax(x)


class Decoder:
    """The keyword decoder over score vectors, one per frame."""

    def __init__(self, kw, filler_index, fps, filler_seconds, decimation, threshold, refractory, end_offset=0):
        self.kw = kw  # [(output index, duration)]
        self.filler = filler_index
        self.k = decimation
        self.theta = threshold
        self.end_offset = end_offset
        p0 = np.float32(1.0 - 1.0 / (np.float64(np.float32(fps)) * filler_seconds))
        stay = [p0] + [np.float32(1) - np.float32(1) / np.float32(d) for _, d in kw]
        self.self_lp = np.log(np.array(stay, np.float32).astype(np.float64))
        self.next_lp = np.log(1.0 - np.array(stay, np.float32).astype(np.float64))
        self.refr = 0 if refractory < 0 else int(refractory * np.float32(fps))
        self.s = len(kw) + 1
        self.reset()

    def reset(self):
        s = self.s
        self.score = np.full(s + 1, -3.4028235e38)
        self.score[0] = 0.0
        self.start = np.zeros(s + 1, np.int64)
        self.P = self.countdown = self.frames = 0
        self.kw_end, self.kw_start = -3.4028235e38, 0
        self.best, self.best_dur, self.best_end = -1e6, 0, 0
        self.r1 = 0

    def step(self, o):
        s, sc, st = self.s, self.score, self.start
        if self.P:
            self.P += self.k
        f = o[self.filler] if self.filler is not None else np.max(o)
        for t in range(s - 1, 0, -1):
            stay, move = sc[t] + self.self_lp[t], sc[t - 1] + self.next_lp[t - 1]
            if stay <= move:
                sc[t], st[t] = move, st[t - 1]
            else:
                sc[t] = stay
        for t in range(1, s):
            sc[t] += o[self.kw[t - 1][0]]
        sc[0] = f + (sc[0] + self.self_lp[0])
        st[0] = self.P + 1
        sc[s] = sc[s - 1] + self.next_lp[s - 1]
        st[s] = st[s - 1]
        sc -= sc[0] + self.next_lp[0]
        self.kw_end, self.kw_start = sc[s] * (self.k + 1), st[s]
        self.P += 1

    def frame(self, o):
        if self.countdown == 0:
            self.step(o)
            self.countdown = self.k
        else:
            self.countdown -= 1
        self.frames += 1
        dur = self.P - self.kw_start
        if dur and self.kw_end / dur > self.best:
            self.best, self.best_dur = self.kw_end / dur, dur
            self.best_end = self.frames - max(self.frames - self.P + self.end_offset, 0)

    def decide(self, v):
        if v == 0:
            return False
        hit = False
        if self.best > self.theta:
            hit = self.r1 < 1
            self.r1 = self.refr
            self.best_end = self.best_dur = 0
            self.best = -1e6
        elif self.r1 > 0:
            self.r1 -= v
        return hit
