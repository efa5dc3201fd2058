"""The back end's picture path against numpy (tools/camera/back_end_model.py),
with OpenCV as a second opinion.

For each case a raw GRBG frame (even rows G R, odd rows B G; ten-bit codes
at black 64, shifted to the format's depth) is packed as the sensor
interfaces write it, run through isp_back_end_tool, and the 4:2:0 picture
it writes is compared with numpy's: pedestal-free codes ((code - black)
scaled to full scale 57087), the mosaic halved across when the demosaic's size is half the raw width
(each colour's sites paired in order), bilinear demosaic with mirrored
edges, box
scaling of the back-end scaler's window, BT.709 limited range, in 4:2:0, 4:2:2 or luma alone; each code
within 1. OpenCV checks the numpy
demosaic (cv2.cvtColor with its bilinear Bayer conversion; OpenCV names
this pattern "GB") away from the edges, and the tool's planes by converting
them back (COLOR_YUV2RGB_NV12) for a uniform grey, where its BT.601
matrix and BT.709 agree.
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "camera"))
from back_end_model import Ccm, Wbg, WHITE, bin_columns, black_level, box, colour_matrix, defect_sites, defects, demosaic, pack, polyphase, unpack, white_balance, window, yuv  # noqa: E402
from stats_sums import histograms_of, sums_of  # noqa: E402

FAILS = []
CHECKS = []


def scene(kind, w, h):
    y, x = np.mgrid[0:h, 0:w]
    if kind == "grey":
        return np.full((h, w), 64 + 300, np.int64)
    if kind == "smooth":  # slow waves, a colour each: no edge a filter rings on
        wave = lambda px, period, phase: 64 + 400 + 300 * np.sin(2 * np.pi * px / period + phase)
        red, green, blue = wave(x, 61.0, 0.3), wave(y + x / 2, 53.0, 1.1), wave(x + y, 71.0, 2.0)
        even_row, even_col = y % 2 == 0, x % 2 == 0
        return np.round(np.where(even_row, np.where(even_col, green, red),
                                 np.where(even_col, blue, green))).astype(np.int64)
    red, green, blue = 64 + (x * 13) % 512, 64 + (y * 29) % 512, 64 + ((x + y) * 7) % 512
    even_row, even_col = y % 2 == 0, x % 2 == 0
    return np.where(even_row, np.where(even_col, green, red), np.where(even_col, blue, green)).astype(np.int64)


def check(name, ok, detail=""):
    CHECKS.append(name)
    print(f"{name}: {'ok' if ok else 'WRONG'} {detail}")
    if not ok:
        FAILS.append(name)


def check_stats(name, out_path, codes, bits, tiles):
    """Statistics unit 0 on the run's raw codes, each on the 8-bit scale
    (the code taken to 16 bits, its top byte): the tile records (R, G, B,
    count at words 0, 4, 8, 12, row by row, the other words 0) and the misc
    area: the histogram's three 256-word arrays, then AE/AWB window 0's
    64-byte element over the whole frame (R, G, B, count, accumulator 0 in
    the first word of each four)."""
    tx, ty = tiles
    h, w = codes.shape
    p = codes >> (bits - 8)
    got = np.fromfile(out_path + ".tiles", "<u4").reshape(ty, tx, 16)
    want = np.zeros((ty, tx, 16), np.int64)
    iy, ix = h // ty, w // tx
    for j in range(ty):
        for i in range(tx):
            want[j, i, 0:16:4] = sums_of(p[j * iy:(j + 1) * iy, i * ix:(i + 1) * ix])
    check(name + ", statistics tiles", np.array_equal(got, want),
          f"({tx} x {ty}; first {got[0, 0, 0:16:4].tolist()} numpy {want[0, 0, 0:16:4].tolist()})")
    misc = np.fromfile(out_path + ".misc", "<u4")
    element = np.zeros(16, np.int64)
    element[0:16:4] = sums_of(p)
    want = np.concatenate(histograms_of(p) + [element])
    check(name + ", statistics misc area", misc.size == want.size and np.array_equal(misc, want),
          f"({misc.size} words, window {misc[768:784:4].tolist()} numpy {element[0:16:4].tolist()})")


def packed_table(kernel):
    """A 72-coefficient table in the scaler's packed layout from a kernel of
    the offset (tap - 4 - d, d = (phase - 8) / 16), each phase normalised
    to 8192 with the remainder on its largest tap."""
    def phase(p):
        d = (p - 8) / 16
        w = np.array([kernel(t - 4 - d) for t in range(9)])
        c = np.round(w / w.sum() * 8192).astype(np.int64)
        if p == 0:  # the packed halves: exactly symmetric
            c[4:8], c[8] = c[3::-1], 0
            c[3] += (8192 - c.sum()) // 2
            c[4] = c[3]
        else:
            if p == 8:
                c[:4] = c[:4:-1]
            c[4 if p == 8 else np.argmax(c)] += 8192 - c.sum()
        return c
    t = np.zeros((9, 8), np.int64)
    for c in range(1, 8):
        t[:, c] = phase(c)
    t[:4, 0] = phase(0)[:4]
    t[4:, 0] = phase(8)[4:]
    return t.reshape(72)


def linear(x):
    return max(0.0, 1.0 - abs(x))


def ringing(x):
    """A windowed sinc over all nine taps: negative lobes, so the sums
    pass full scale and below black and are held."""
    return float(np.sinc(x) * np.sinc(x / 4.5)) if abs(x) < 4.5 else 0.0


PEDESTAL = (233828352 // (65535 - 4096), -4096, 0, -8448, WHITE)


def run_case(tool, tmp, kind, w, h, code, unpacked, ow, oh, fmt=20, wbg=None, crop=None, ccm=None, stats=None,
             kernel=None, blc=PEDESTAL, dpc=None, pyr=0, demosaic_size=None, first=1):
    """`blc`: the black-level stage's (gain, input, output, minimum,
    maximum) on every colour; None bypasses it.
    `wbg`: (Gr, R, B, Gb gains, shift, input, output, minimum, maximum),
    the same but the gains on every colour; None bypasses the stage.
    `crop`: scaler 0's (x, y, step x, step y), steps in 16.16.
    `ccm`: the colour matrix's nine coefficients, three input and three
    output offsets, then minimum and maximum per channel; None bypasses it.
    `stats`: tiles across and down of statistics unit 0 on the source.
    `dpc`: raw scaler 0's static defect-table entries; None bypasses it.
    `demosaic_size`: the demosaic's frame size programmed; half the raw
    width bins the mosaic across after the defect correction.
    `first`: the raw section's first pixel (0 R, 1 Gr, 2 Gb, 3 B), the
    order every colour-site stage and the demosaic read the mosaic in.
    `pyr`: the auxiliary pyramid's luma levels written from the picture,
    each the 2 x 2 mean of the one above (rounded half up, the last row and
    column repeated where a size is odd), OpenCV's INTER_AREA on even
    sizes as a second opinion.
    `kernel`: scaler 0's tables made of it (both ways); with the crop's
    steps the window is filtered to the output, and with the linear kernel
    the picture is checked against OpenCV's resize too."""
    bits = 8 + 2 * code
    name = f"{kind} {w}x{h} RAW{bits}{' unpacked' if unpacked else ''} to {ow}x{oh} format {fmt}"
    if wbg:
        name += f", white balance {wbg}"
    if crop:
        name += f", scaler window {crop}"
    if ccm:
        name += f", colour matrix {ccm}"
    if kernel:
        name += f", {kernel.__name__} taps"
    if blc != PEDESTAL:
        name += f", black level {blc}"
    if dpc:
        name += f", {len(dpc)} static defect entries"
    if pyr:
        name += f", {pyr} pyramid levels"
    if demosaic_size:
        name += f", demosaic size {demosaic_size[0]}x{demosaic_size[1]}"
    if first != 1:
        name += f", first pixel {'R Gr Gb B'.split()[first]}"
    codes = scene(kind, w, h)
    shifted = codes << (bits - 10) if bits >= 10 else codes >> (10 - bits)
    data, line = pack(shifted, bits, unpacked)
    if not unpacked and bits not in (8, 16):
        check(name + ", unpacked back", np.array_equal(unpack(data, w, h, bits, line), shifted))
    stride = (line + 63) // 64 * 64
    frame = b"".join(data[r * line:(r + 1) * line].ljust(stride, b"\0") for r in range(h))
    raw_path, out_path = os.path.join(tmp, "raw.bin"), os.path.join(tmp, "out.yuv")
    with open(raw_path, "wb") as f:
        f.write(frame)
    taps = None
    if kernel:
        table = packed_table(kernel)
        taps = (crop[2], crop[3], table, table)
        with open(os.path.join(tmp, "taps.bin"), "wb") as f:
            f.write(np.concatenate([table, table]).astype("<i2").tobytes())
    r = subprocess.run([tool, raw_path, str(w), str(h), str(code), str(int(unpacked)), str(stride), str(ow), str(oh),
                        out_path, str(fmt)] + ([f"crop={','.join(str(v) for v in crop)}"] if crop else [])
                       + ([f"taps={os.path.join(tmp, 'taps.bin')}"] if kernel else [])
                       + ([f"ccm={','.join(str(v) for v in ccm)}"] if ccm else [])
                       + ([f"stats={stats[0]},{stats[1]}"] if stats else [])
                       + ([f"blc={','.join(str(v) for v in blc)}"] if blc else [])
                       + ([f"dpc={','.join(str(v) for v in dpc)}"] if dpc else [])
                       + ([f"demosaic={demosaic_size[0]},{demosaic_size[1]}"] if demosaic_size else [])
                       + ([f"pyr={pyr}"] if pyr else [])
                       + ([f"first={first}"] if first != 1 else [])
                       + [str(v) for v in wbg or ()], capture_output=True, text=True)
    if r.returncode != 0:
        check(name, False, r.stderr.strip())
        return
    if stats:
        check_stats(name, out_path, shifted, bits, stats)
    got = np.fromfile(out_path, np.uint8)
    stage = Wbg()
    if wbg:
        stage = Wbg(False, wbg[:4], (wbg[4],) * 4, (wbg[5],) * 4, (wbg[6],) * 4, (wbg[7],) * 4, (wbg[8],) * 4)
    black = Wbg(False, (blc[0],) * 4, (0,) * 4, (blc[1],) * 4, (blc[2],) * 4, (blc[3],) * 4, (blc[4],) * 4) if blc else None
    mosaic = defects(white_balance(black_level(shifted, bits, black, first), stage, first), defect_sites(dpc or []))
    if demosaic_size == (w // 2, h):
        mosaic = bin_columns(mosaic)
    rgb = demosaic(mosaic, first)
    stage_ccm = Ccm(False, ccm[:9], ccm[9:12], ccm[12:15], ccm[15::2], ccm[16::2]) if ccm else None
    cut = window(colour_matrix(rgb, stage_ccm), ow, oh, crop)
    scaled = np.minimum(polyphase(cut, ow, oh, taps) / WHITE, 1.0) if taps else box(cut, ow, oh)
    ey, euv = yuv(scaled, fmt)
    if got.size != ey.size + euv.size:
        check(name, False, f"{got.size} bytes")
        return
    gy, guv = got[:ow * oh].reshape(oh, ow), got[ow * oh:].reshape(euv.shape)
    dy = int(np.abs(gy.astype(int) - ey).max())
    duv = int(np.abs(guv.astype(int) - euv).max()) if euv.size else 0
    check(name, dy <= 1 and duv <= 1, f"(luma within {dy}, chroma within {duv})")
    level = gy.astype(np.int64)
    for k in range(pyr):
        h2, w2 = (level.shape[0] + 1) // 2, (level.shape[1] + 1) // 2
        padded = np.pad(level, ((0, 2 * h2 - level.shape[0]), (0, 2 * w2 - level.shape[1])), mode="edge")
        expected = (padded[0::2, 0::2] + padded[0::2, 1::2] + padded[1::2, 0::2] + padded[1::2, 1::2] + 2) // 4
        written = np.fromfile(f"{out_path}.pyr{k}", np.uint8)
        if written.size != expected.size:
            check(f"{name}, pyramid level {k}", False, f"{written.size} bytes")
            break
        written = written.reshape(expected.shape).astype(np.int64)
        check(f"{name}, pyramid level {k}", np.array_equal(written, expected), f"({w2}x{h2})")
        if level.shape[0] % 2 == 0 and level.shape[1] % 2 == 0:
            cv = cv2.resize(level.astype(np.uint8), (w2, h2), interpolation=cv2.INTER_AREA).astype(np.int64)
            dc = int(np.abs(cv - written).max())
            check(f"{name}, pyramid level {k} against OpenCV", dc <= 1, f"(within {dc})")
        level = written
    if kernel is linear:
        cv_y, cv_uv = yuv(np.minimum(cv2.resize(cut.astype(np.float64), (ow, oh), interpolation=cv2.INTER_LINEAR)
                                     / WHITE, 1.0), fmt)
        dy = int(np.abs(gy.astype(int) - cv_y).max())
        duv = int(np.abs(guv.astype(int) - cv_uv).max()) if cv_uv.size else 0
        check(name + ", against OpenCV's resize", dy <= 2 and duv <= 2, f"(luma within {dy}, chroma within {duv})")
    # OpenCV's bilinear demosaic agrees away from the mirrored edges (its
    # codes name the second row's second and third sites).
    bayer = (cv2.COLOR_BayerBG2RGB, cv2.COLOR_BayerGB2RGB, cv2.COLOR_BayerGR2RGB, cv2.COLOR_BayerRG2RGB)[first]
    cv = cv2.cvtColor(mosaic.astype(np.uint16), bayer).astype(np.int64)
    dd = int(np.abs(cv[2:-2, 2:-2] - rgb[2:-2, 2:-2]).max())
    check(name + ", demosaic against OpenCV", dd <= 1, f"(within {dd})")
    if kind == "grey" and fmt == 20:
        back = cv2.cvtColor(got.reshape(oh * 3 // 2, ow), cv2.COLOR_YUV2RGB_NV12).astype(int)
        grey = np.round(255 * box(rgb, ow, oh)).astype(int)
        dg = int(np.abs(back - grey).max())
        check(name + ", planes through OpenCV", dg <= 2, f"(within {dg})")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 64, 32)
        run_case(tool, tmp, "gradients", 64, 32, 3, False, 32, 16)
        run_case(tool, tmp, "gradients", 48, 16, 2, True, 24, 8)
        run_case(tool, tmp, "grey", 64, 32, 4, True, 64, 32)
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 32, 16, 18)
        run_case(tool, tmp, "gradients", 64, 32, 0, False, 64, 32, 16)
        # Unequal gains past 1.0 with a shift, both offsets, a raised
        # minimum and a maximum that clips; then negative offsets below a
        # negative minimum (the stage's output floors at 0), and a minimum
        # above the maximum.
        run_case(tool, tmp, "gradients", 64, 32, 2, False, 64, 32, 20, (2048, 7611, 9183, 4096, 1, 300, -500, 1000, 40000))
        run_case(tool, tmp, "gradients", 64, 32, 2, False, 64, 32, 20, (4096, 16383, 3000, 65535, 0, -9000, -100, -8448, 57087))
        run_case(tool, tmp, "grey", 64, 32, 2, False, 64, 32, 20, (4096, 4096, 4096, 4096, 7, 0, 0, 50000, 20000))
        # The black level bypassed (the pedestal stays, white past 57087),
        # and a gain past 1.0 with an output offset, clipped low and high.
        run_case(tool, tmp, "gradients", 64, 32, 2, False, 64, 32, 20, blc=None)
        run_case(tool, tmp, "gradients", 64, 32, 3, True, 64, 32, 20, blc=(6000, -6000, 300, 2000, 50000))
        # The scaler's window: a step of 0 takes the rest of the frame (and
        # boxes it down).
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 24, 12, 18, None, (40, 20, 0, 0))
        # The colour matrix: a saturating mix with negative coefficients and
        # offsets, clips that bite on both sides; then red and blue swapped.
        run_case(tool, tmp, "gradients", 64, 32, 2, False, 64, 32, 20, None, None,
                 (6000, -1500, -404, -800, 5200, -304, 100, -2100, 6096, -300, 0, 500, 2000, -700, 0,
                  0, 50000, 3000, 65535, -8448, 40000))
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 32, 16, 20, (5000, 4096, 4096, 4096, 0, 0, 0, 0, 65535),
                 (3, 4, 0x10000, 0x10000), (0, 0, 4096, 0, 4096, 0, 4096, 0, 0) + (0,) * 6 + (0, 65535) * 3)
        # Filtered by the tables as programmed, from an odd start, twice the
        # output across and 1.5 times down: a 9-tap kernel with lobes,
        # exactly as numpy runs it, and the linear one, which OpenCV's resize
        # matches within 2 codes: down by 2 and 1.5, up by 1.5 from a crop.
        lobes = lambda x: float(np.sinc(x / 1.5) * np.sinc(x / 4.5)) if abs(x) < 4.5 else 0.0
        lobes.__name__ = "lobed"
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 24, 12, 20, None, (3, 4, 0x20000, 0x18000), kernel=lobes)
        # Up from the whole frame, as a zoomed preview frame is: the taps
        # past its right and bottom edges are held at the edge.
        run_case(tool, tmp, "gradients", 96, 64, 2, False, 100, 66, 20, None, (0, 0, 62557, 62557), kernel=lobes)
        run_case(tool, tmp, "smooth", 96, 64, 2, False, 48, 32, 20, None, (0, 0, 0x20000, 0x20000), kernel=linear)
        # Static defects: sites at both edges and next to each other (the
        # second takes the first's corrected value), one past the frame,
        # and after the band marker rows 2048 on (past it too).
        site = lambda r, c: (r % 2048) << 13 | c
        run_case(tool, tmp, "gradients", 64, 32, 2, False, 64, 32, 20,
                 dpc=[site(3, 10), site(3, 12), site(0, 0), site(31, 63), site(5, 1), site(40, 7), site(7, 64),
                      0xFFFFFF, site(2048 + 4, 9)])
        # Only the listed sites change.
        run_case(tool, tmp, "grey", 64, 32, 2, False, 64, 32, 20, dpc=[site(10, 20)])
        run_case(tool, tmp, "smooth", 96, 64, 2, False, 64, 48, 18, None, (0, 4, 0x18000, 0x10000), kernel=linear)
        run_case(tool, tmp, "smooth", 96, 64, 2, False, 96, 60, 20, None, (16, 12, 0xAAAB, 0xAAAB), kernel=linear)
        # Steps of one half and one (the binned source filtered back to the
        # sensor's width; a pass at its own size), every tap weighed.
        run_case(tool, tmp, "gradients", 96, 64, 2, False, 96, 60, 20, None, (4, 2, 0x8000, 0x10000), kernel=ringing)
        run_case(tool, tmp, "gradients", 96, 64, 2, False, 90, 64, 20, None, (3, 0, 0x10000, 0x8000), kernel=ringing)
        # Steps of a quarter and about a third: phases that repeat every
        # four and three outputs.
        run_case(tool, tmp, "gradients", 96, 64, 2, False, 96, 64, 20, None, (8, 4, 0x4000, 0x4000), kernel=ringing)
        run_case(tool, tmp, "gradients", 96, 64, 2, False, 96, 48, 18, None, (5, 7, 0x5555, 0x5555), kernel=ringing)
        # Side-by-side binning: the demosaic at half the raw width, as the
        # output (unscaled), boxed down, and filtered back up to the raw
        # width from a crop, with defects in the sensor's columns first;
        # a size that is not half the width leaves the mosaic whole.
        run_case(tool, tmp, "gradients", 128, 32, 3, False, 64, 32, demosaic_size=(64, 32))
        run_case(tool, tmp, "smooth", 128, 64, 2, False, 32, 32, 18, demosaic_size=(64, 64))
        run_case(tool, tmp, "smooth", 96, 64, 2, False, 96, 60, 20, None, (8, 4, 0x6AAB, 0xFAAB), kernel=linear,
                 demosaic_size=(48, 64), dpc=[site(3, 10), site(40, 95)])
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 64, 32, demosaic_size=(32, 16))
        # Statistics unit 0 on the source: RAW10 packed and RAW14 unpacked,
        # with the white balance on (the units take the codes before it).
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 64, 32, stats=(4, 2))
        run_case(tool, tmp, "gradients", 64, 32, 3, True, 32, 16, 20, (5000, 4096, 4096, 4096, 0, 0, 0, 0, 65535),
                 stats=(8, 4))
        # The auxiliary pyramid from the picture written: even sizes, then
        # odd ones (24 x 12 down to 3 x 2).
        run_case(tool, tmp, "gradients", 64, 32, 1, False, 64, 32, pyr=3)
        run_case(tool, tmp, "gradients", 48, 24, 1, False, 24, 12, pyr=4)
        # The other first pixels: the black level, the gains (one per
        # colour, far apart) and the demosaic take each site's colour in
        # the order programmed, binned across too.
        for first in (0, 2, 3):
            run_case(tool, tmp, "gradients", 64, 32, 2, False, 64, 32, 20, (3000, 7611, 9183, 5000, 0, 0, 0, 0, 65535),
                     blc=(3805, -4096, 300, -8448, 57087), first=first)
        run_case(tool, tmp, "smooth", 128, 64, 2, False, 32, 32, 18, (4096, 6897, 4643, 4096, 0, 0, 0, 0, 65535),
                 demosaic_size=(64, 64), first=0)
    print(f"{len(CHECKS) - len(FAILS)} passed, {len(FAILS)} failed")
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
