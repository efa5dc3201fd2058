#!/usr/bin/python3
"""The keyword detector's stages against the numpy references.

    detector_truth.py NDE_TOOL TEST_BLOB

Front-end features (cepstra and filter-bank energies, magnitude and power,
tones, noise and frames with NaN samples) within 1e-4 of the reference,
relative to each vector's largest value; every layer kind against numpy
and scipy (the 8-bit layers exactly); the decoder against its model on
recorded scores; and the test detector on a scene of noise, tone, noise.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_test_detector as mk  # noqa: E402
import nde_reference as ref  # noqa: E402

failures = []


def check(ok, what):
    print(("ok: " if ok else "check failed: ") + what)
    if not ok:
        failures.append(what)


def run(tool, blob, mode, values, *extra):
    with tempfile.NamedTemporaryFile(suffix=".blob", delete=False) as f:
        f.write(blob)
        path = f.name
    try:
        text = "\n".join(repr(float(v)) if isinstance(v, (float, np.floating)) else str(int(v)) for v in values)
        out = subprocess.run([tool, mode, path, *extra], input=text, capture_output=True, text=True)
    finally:
        os.unlink(path)
    if out.returncode != 0:
        return None
    return [np.array([float(v) for v in line.split()]) for line in out.stdout.splitlines()]


def simple_net(dim):
    return mk.network_section(dim, [(4, dim, mk.f32(np.zeros(dim))), (21, 2, b"")])


def blob_for(params, net_dim=None):
    fe = ref.FrontEnd(params, mk.RATE)
    net = simple_net(net_dim or fe.f)
    kw = mk.keyword_section([[(0, 10.0)], [(1, 2.0)]])
    return mk.container(mk.decision_block(), ref.pack_front_end(params), net, kw), fe


def close(ours, want, tol=1e-4):
    if ours is None or len(ours) != len(want) or len(want) == 0:
        return False
    return all(np.max(np.abs(o - w)) <= tol * max(np.max(np.abs(w)), 1.0) for o, w in zip(ours, want))


def front_end(tool):
    rng = np.random.default_rng(11)
    t = np.arange(4000)
    signals = {"tone": np.rint(8000 * np.sin(2 * np.pi * 440 * t / 16000)),
               "noise": np.rint(rng.normal(0, 3000, 4000)).clip(-32768, 32767),
               "chirp": np.rint(5000 * np.sin(2 * np.pi * (100 + 0.4 * t) * t / 16000))}
    variants = {"cepstra": {}, "filter bank": {"fbank": 1}, "power spectrum": {"power": 1},
                "c0 first, no lifter, rectangular": {"c0_first": 1, "lifter": 0, "hamming": 0},
                "warped, wide filters, floor": {"warp": 0.9, "min_width": 120.0, "floor_a": 2.0, "floor_b": 1.5,
                                                "channels": 20, "low": 100.0, "high": 7000.0},
                "512-sample window": {"window": 320000.0, "shift": 160000.0}}
    for name, change in variants.items():
        p = dict(ref.FRONT_END_DEFAULTS, **change)
        blob, fe = blob_for(p)
        for sig_name, x in signals.items():
            ours = run(tool, blob, "features", x)
            check(close(ours, fe.features(x)), "front end (%s) on the %s" % (name, sig_name))
    p = dict(ref.FRONT_END_DEFAULTS)
    blob, fe = blob_for(p)
    frames = rng.normal(0, 2000, (3, fe.n + 1))
    frames[0, 5] = np.nan
    frames[1, :] = np.nan
    frames[2, 17::40] = np.nan
    ours = run(tool, blob, "frames", frames.ravel())
    want = [fe.frame(f) for f in frames]
    check(close(ours, want) and all(np.all(np.isfinite(o)) for o in ours or [[np.nan]]),
          "frames with NaN samples give the reference's finite features")
    feats = run(tool, blob, "features", np.zeros(fe.n + 1 + 3 * fe.h))
    check(feats is not None and len(feats) == 4, "the first vector after N + 1 samples, then one every hop")


def layers(tool):
    rng = np.random.default_rng(5)
    dim = 18
    w1, b1 = rng.normal(0, 0.3, (12, dim)), rng.normal(0, 0.1, 12)
    wq = rng.integers(-128, 128, (6, 16)).astype(np.int8)
    bq = rng.integers(-500, 500, 6).astype(np.int32)
    q8 = lambda w, b: w.tobytes() + b.tobytes() + mk.f32([0.05])
    wq2 = rng.integers(-128, 128, (4, 16)).astype(np.int8)
    bq2 = rng.integers(-300, 300, 4).astype(np.int32)
    shift_scale = rng.normal(0, 1, (4, 2))
    add_bias, scale = rng.normal(0, 1, 4), rng.normal(0, 1, 4)
    wb, bb = rng.normal(0, 0.5, (2, 2)), rng.normal(0, 0.1, 2)
    w2, b2 = rng.normal(0, 0.5, (3, 8)), rng.normal(0, 0.1, 3)
    import struct
    spec = [(1, 12, mk.f32(np.concatenate([w1.ravel(), b1]))),          # dense + sigmoid
            (12, 6, q8(np.pad(wq[:, :12], ((0, 0), (0, 4))), bq)),      # 8-bit dense
            (13, 6, b""),                                                # sigmoid
            (8, 4, q8(np.pad(wq2[:, :6], ((0, 0), (0, 10))), bq2)),     # 8-bit dense + sigmoid
            (3, 4, mk.f32(shift_scale.ravel())), (4, 4, mk.f32(add_bias)), (19, 4, mk.f32(scale)),
            (11, 4, b""),
            (17, 4, mk.f32(np.concatenate([wb.ravel(), bb])) + struct.pack("<I", 2)),
            (14, 8, struct.pack("<II", 0, 0)),                           # splice of 2 frames
            (18, 8, struct.pack("<IIIIII", 4, 4, 0, 4, 0, 0)),           # select: swap halves
            (2, 3, mk.f32(np.concatenate([w2.ravel(), b2]))),            # dense + log-softmax
            (21, 3, b"")]
    net = mk.network_section(dim, spec)
    p = dict(ref.FRONT_END_DEFAULTS, ceps=17)  # 18 features
    blob = mk.container(mk.decision_block(), ref.pack_front_end(p), net,
                        mk.keyword_section([[(0, 10.0)], [(1, 2.0)]]))
    inputs = rng.normal(0, 1, (3, dim))
    ours = run(tool, blob, "layers", inputs.ravel())
    ok = ours is not None and len(ours) == 3 * len(spec)
    exact8 = ok
    prev_frame = None
    for n, x in enumerate(inputs):
        if not ok:
            break
        got = ours[n * len(spec):(n + 1) * len(spec)]
        v = x.astype(np.float32)
        outs = []
        outs.append(ref.sigmoid(ref.dense(w1, b1, v)))
        v12 = got[0].astype(np.float32)  # the 8-bit layer from our own input, exactly
        outs.append(ref.q8_dense(np.pad(wq[:, :12], ((0, 0), (0, 4))), bq, 0.05, v12))
        exact8 = exact8 and np.array_equal(got[1].astype(np.float32), outs[1])
        outs.append(ref.sigmoid(got[1]))
        q = ref.q8_dense(np.pad(wq2[:, :6], ((0, 0), (0, 10))), bq2, 0.05, got[2].astype(np.float32))
        outs.append(ref.sigmoid(q))
        g = got[3]
        outs.append((g + shift_scale[:, 0]) * shift_scale[:, 1])
        outs.append(got[4] + add_bias)
        outs.append(got[5] * scale)
        outs.append(np.clip(got[6], 0, 1))
        outs.append(np.concatenate([wb @ got[7][:2] + bb, wb @ got[7][2:] + bb]))
        cur = got[8]
        outs.append(np.concatenate([prev_frame if prev_frame is not None else cur, cur]))
        prev_frame = cur
        outs.append(np.concatenate([got[9][4:], got[9][:4]]))
        outs.append(ref.lsm(ref.dense(w2, b2, got[10])))
        outs.append(ref.lsm(got[11]))
        for k, (o, w) in enumerate(zip(got, outs)):
            if len(o) != len(w) or np.max(np.abs(o - w)) > 1e-4 * max(1.0, np.max(np.abs(w))):
                ok = False
                print("layer %d (kind %d) differs: %s vs %s" % (k, spec[k][0], o, w))
    check(ok, "every layer kind agrees with numpy and scipy")
    check(exact8, "the 8-bit dense layer is exact")


def decoder(tool, blob):
    rng = np.random.default_rng(3)
    scores = []
    for segment, hot in [(150, False), (60, True), (320, False), (40, True), (60, False), (30, True), (60, False)]:
        kw = rng.normal(-0.2 if hot else -6, 0.3, segment)
        scores += [[k, np.log1p(-np.exp(min(k, -1e-6)))] for k in kw]
    scores = np.array(scores)
    ours = run(tool, blob, "decode", scores.ravel(), "2")
    dec = ref.Decoder([(0, 10.0)] * 3, 1, 100.0, 2, 0, 3.0, 2.0)
    want = []
    for i in range(0, len(scores) - 1, 2):
        dec.frame(scores[i])
        dec.frame(scores[i + 1])
        best, end, dur = dec.best, dec.best_end, dec.best_dur
        want.append((int(dec.decide(2)), best, end, dur))
    ok = ours is not None and len(ours) == len(want)
    for o, w in zip(ours or [], want):
        ok = ok and int(o[0]) == w[0] and abs(o[1] - w[1]) <= 1e-3 * max(1, abs(w[1])) and o[2] == w[2] \
            and o[3] == w[3]
    check(ok, "the decoder follows its model on recorded scores")
    hits = [2 * i for i, w in enumerate(want) if w[0]]
    # The third stretch comes while the refractory count the second re-armed
    # still runs: it re-arms again without a trigger.
    check(len(hits) == 2 and 150 <= hits[0] < 210 and 530 <= hits[1] < 570,
          "the first two keyword stretches trigger once each, the third not (%s)" % hits)


def detector(tool, blob):
    x = np.concatenate([mk.scene(2.0, 0.0, 21), mk.scene(0.0, 1.0, 22), mk.scene(2.0, 0.0, 23)])
    out = run(tool, blob, "detect", x)
    hits = [o for o in out or [] if o[0] == 1]
    check(len(hits) == 1, "noise, tone, noise: one trigger (%d)" % len(hits))
    if len(hits) == 1:
        start = hits[0][1] - (hits[0][1] - hits[0][2])  # sample where the keyword starts
        # A frame starts a window (400 samples) before the sample it reaches.
        check(32000 - 400 <= start <= 48000, "the keyword starts within the tone (sample %d)" % start)
    out = run(tool, blob, "detect", mk.scene(5.0, 0.0, 24))
    check(out is not None and not any(o[0] == 1 for o in out), "noise alone never triggers")


def main():
    tool, blob_path = sys.argv[1], sys.argv[2]
    blob = open(blob_path, "rb").read()
    front_end(tool)
    layers(tool)
    decoder(tool, blob)
    detector(tool, blob)
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
