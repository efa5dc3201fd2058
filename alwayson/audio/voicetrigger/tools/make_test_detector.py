#!/usr/bin/python3
"""Writes the test keyword detector: log filter-bank features, a small
network that scores a 1 kHz tone against noise, a three-state keyword
model against a one-state filler, and its decision block.

    make_test_detector.py OUT.blob

The network's first layer takes the 1 kHz channel's log energy against
its neighbours two channels away; its threshold and gain are set from
the reference front end's view of seeded noise and of the tone in noise.
The blob helpers (`container`, `network_section`, `keyword_section`,
`decision_block`) are shared with the tests.
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nde_reference as ref  # noqa: E402

MAGIC = bytes([0x43, 0x42, 0x4C, 0x4F, 0x42, 0x76, 0x31, 0x0A])
RATE = 16000
TONE_HZ = 1000.0
TONE_LEVEL = 6000.0
NOISE_LEVEL = 1000.0


def pad4(b):
    return b + bytes(-len(b) % 4)


def decision_block(rate=RATE, keyword=0, filler=1, filler_seconds=2, end_offset=0, decimation=0, secondary=0,
                   threshold=3.0, threshold2=0.0, refractory=2.0, normaliser=0):
    return struct.pack("<IIiIIIIfffB", rate, keyword, filler, filler_seconds, end_offset, decimation, secondary,
                       threshold, threshold2, refractory, normaliser)


def network_section(input_dim, layers, context=0, stacked=0, text=b"test detector"):
    """layers: [(kind, output dim, data bytes)]; data offsets are aligned to 4."""
    table, data = b"", b""
    for kind, out, payload in layers:
        table += struct.pack("<IIII", kind, out, len(data), len(payload))
        data += pad4(payload)
    head = b"# DNNLb v1.00\n\n\n" + bytes(12)
    head += struct.pack("<IIIIII", input_dim, layers[-1][1], len(layers), context, stacked, len(text))
    return head + pad4(text) + table + data


def keyword_section(models):
    """models: [[(output index, duration)]]"""
    out = struct.pack("<I", len(models))
    for states in models:
        out += struct.pack("<I", len(states))
        for index, duration in states:
            out += struct.pack("<If", index, duration)
    return out


def container(decision, front_end, network, keywords, normaliser=None, work=16384):
    sections = [pad4(decision), front_end, normaliser or bytes(12)]
    at = 48
    offsets = []
    body = b""
    for s in sections:
        offsets.append(at)
        body += s
        at += len(s)
    net_at = at
    body += network
    at += len(network)
    kw_at = at
    body += pad4(keywords)
    at += len(pad4(keywords))
    work_at = (at + 15) & ~15
    body += bytes(work_at - at) + bytes(work)
    norm_at = offsets[2] if normaliser else 0
    if not normaliser:
        norm_at = offsets[2]
    head = MAGIC + struct.pack("<IIIIIIIIII", 2, offsets[0], offsets[1], norm_at, net_at, len(network), kw_at,
                               len(keywords), work_at, work)
    return head + body


def f32(values):
    return np.asarray(values, np.float32).tobytes()


def scene(seconds_noise, seconds_tone, seed):
    rng = np.random.default_rng(seed)
    n = int(seconds_noise * RATE)
    t = np.arange(int(seconds_tone * RATE))
    noise = rng.normal(0, NOISE_LEVEL, n + len(t))
    x = noise
    x[n:] += TONE_LEVEL * np.sin(2 * np.pi * TONE_HZ * t / RATE)
    return np.clip(np.rint(x), -32768, 32767).astype(np.int16)


def front_end_params():
    p = dict(ref.FRONT_END_DEFAULTS)
    p["fbank"] = 1
    return p


def tone_channel(fe):
    return int(np.argmax(fe.bank[:, int(round(TONE_HZ / (RATE / 2) * ref.BINS))]))


def build():
    p = front_end_params()
    fe = ref.FrontEnd(p, RATE)
    j = tone_channel(fe)
    contrast = np.zeros(fe.f)
    contrast[j], contrast[j - 2], contrast[j + 2] = 1.0, -0.5, -0.5
    noise = fe.features(scene(1.0, 0.0, 1)) @ contrast
    tone = fe.features(scene(0.0, 1.0, 2)) @ contrast
    mid, gain = (noise.mean() + tone.mean()) / 2, 8.0 / (tone.mean() - noise.mean())
    hidden = 4
    w1 = np.zeros((hidden, fe.f))
    w1[0] = gain * contrast
    b1 = np.zeros(hidden)
    b1[0] = -gain * mid
    beta = 8.0
    w2 = np.zeros((2, hidden))
    w2[0, 0], w2[1, 0] = beta, -beta  # output 0: keyword, 1: filler
    b2 = np.array([-beta / 2, beta / 2])
    net = network_section(fe.f, [(10, hidden, f32(np.concatenate([w1.ravel(), b1]))), (13, hidden, b""),
                                 (2, 2, f32(np.concatenate([w2.ravel(), b2])))])
    keywords = keyword_section([[(0, 10.0), (0, 10.0), (0, 10.0)], [(1, 2.0)]])
    return container(decision_block(), ref.pack_front_end(p), net, keywords)


def main():
    blob = build()
    assert len(blob) <= 40960
    with open(sys.argv[1], "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main()
