#!/usr/bin/python3
"""Checks the stream a host-model run wrote against its source frames.

check_pcm_stream.py DIR CLIENT FRAMES WIDTH HEIGHT [TYPES] [--entry-points LOG] [--fade STEP] [--h264]

Debian's ffmpeg decodes DIR/hevc-client<CLIENT>.hevc without one error
or warning, to pictures of WIDTHxHEIGHT, each picture once, to exactly DIR/source-client<CLIENT>.yuv (FRAMES planar 4:2:0
frames); ffprobe's picture types read TYPES (e.g. IPPPPPPPIP) when given;
with --entry-points, every slice's entry points (trace_headers) equal the
CTU-row sizes the encoder blocks reported in LOG, run by run; with
--fade, every P slice of a source whose luma brightens by STEP a frame
carries a luma weight of 1 (denominator 0) and an offset of STEP.
With --make-fade FILE it writes such a source (FRAMES frames) and exits.
With --h264 the stream is DIR/h264-client<CLIENT>.264, and its slice
headers' frame_num rise by one (modulo MaxFrameNum) after each reference
picture from each IDR, whose idr_pic_id alternate between 0 and 1.
"""
import re
import subprocess
import sys

import numpy as np


def fail(why):
    print("PCM stream check: " + why)
    sys.exit(1)


def make_fade(path, frames, width, height, step):
    y, x = np.mgrid[0:height, 0:width]
    base = (40 + (x + y) * 120 // (width + height)).astype(np.int32)
    with open(path, "wb") as out:
        for n in range(frames):
            out.write(np.clip(base + step * n, 0, 255).astype(np.uint8).tobytes())
            out.write(np.full(width * height // 2, 128, dtype=np.uint8).tobytes())


def check_fade(stream, step):
    trace = subprocess.run(["/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-i", stream, "-c:v", "copy", "-bsf:v",
                            "trace_headers", "-f", "null", "-"], capture_output=True, text=True).stderr
    weights = []
    for line in trace.splitlines():
        m = re.search(r"(luma_weight_l0_flag\[0\]|delta_luma_weight_l0\[0\]|luma_offset_l0\[0\]) +[01]+ = (-?\d+)", line)
        if m:
            weights.append((m.group(1).split("[")[0], int(m.group(2))))
    flags = [v for k, v in weights if k == "luma_weight_l0_flag"]
    deltas = [v for k, v in weights if k == "delta_luma_weight_l0"]
    offsets = [v for k, v in weights if k == "luma_offset_l0"]
    if not flags or set(flags) != {1} or set(deltas) != {0} or set(offsets) != {step}:
        fail(f"weights: flags {flags}, weight deltas {deltas}, offsets {offsets}; expected each P slice 1, 0, {step}")
    print(f"PCM stream check: {len(flags)} P slices weighted with offset {step}")


def check_h264_numbers(stream):
    trace = subprocess.run(["/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-i", stream, "-c:v", "copy", "-bsf:v",
                            "trace_headers", "-f", "null", "-"], capture_output=True, text=True).stderr
    slices, idr, ref = [], [], 0
    # frame_num counts modulo MaxFrameNum (2 to the SPS's
    # log2_max_frame_num_minus4 + 4).
    log2 = re.search(r" log2_max_frame_num_minus4 +[01]+ = (\d+)", trace)
    max_frame_num = 1 << (int(log2.group(1)) + 4) if log2 else 1 << 16
    for line in trace.splitlines():
        m = re.search(r" (nal_ref_idc|nal_unit_type|first_mb_in_slice|frame_num|idr_pic_id) +[01]+ = (\d+)", line)
        if not m:
            continue
        name, value = m.group(1), int(m.group(2))
        if name == "nal_ref_idc":
            ref = value
        elif name == "nal_unit_type" and value in (1, 5):
            slices.append([value == 5, ref, None, None])
        elif name == "first_mb_in_slice" and slices:
            slices[-1][3] = value
        elif name == "frame_num" and slices:
            slices[-1][2] = value
        elif name == "idr_pic_id" and slices and slices[-1][3] == 0:
            idr.append(value)
    # A picture's later slices repeat its first one's numbers.
    for k in range(1, len(slices)):
        if slices[k][3] != 0 and slices[k][2] != slices[k - 1][2]:
            fail(f"slice {k}: frame_num {slices[k][2]} within a picture of {slices[k - 1][2]}")
    slices = [x[:3] for x in slices if x[3] == 0]
    expected = 0
    for is_idr, is_ref, number in slices:
        if is_idr:
            expected = 0
        if number != expected:
            fail(f"frame_num {[n for _, _, n in slices]}: expected one more after each reference picture")
        if is_ref:
            expected = (expected + 1) % max_frame_num
    # Consecutive IDRs differ; the encoder alternates 0 and 1, from 0 at
    # frame 0 (a stream opened later may start at 1).
    if any(a == b for a, b in zip(idr, idr[1:])) or any(i not in (0, 1) for i in idr):
        fail(f"idr_pic_id {idr}: expected 0 and 1 alternating")
    print(f"PCM stream check: frame_num {[n for _, _, n in slices]}, idr_pic_id {idr}")


def main():
    args = sys.argv[1:]
    if "--make-fade" in args:
        i = args.index("--make-fade")
        make_fade(args[i + 1], int(args[i + 2]), int(args[i + 3]), int(args[i + 4]), int(args[i + 5]))
        return
    h264 = "--h264" in args
    if h264:
        args.remove("--h264")
    fade = None
    if "--fade" in args:
        i = args.index("--fade")
        fade = int(args[i + 1])
        del args[i:i + 2]
    log = None
    if "--entry-points" in args:
        i = args.index("--entry-points")
        log = args[i + 1]
        del args[i:i + 2]
    work, client, frames, width, height = args[0], args[1], int(args[2]), int(args[3]), int(args[4])
    types = args[5] if len(args) > 5 else None
    stream = f"{work}/h264-client{client}.264" if h264 else f"{work}/hevc-client{client}.hevc"
    # Warnings too (a reference set naming a picture never coded is one).
    # Each decoded picture once, probed over several pictures: the default
    # probe (a few MB, less than one 4K PCM picture) misses the B frames'
    # reordering, and the constant-rate output then repeats a picture.
    decoded = subprocess.run(["/usr/bin/ffmpeg", "-nostdin", "-v", "warning", "-probesize", "400M", "-i", stream, "-fps_mode",
                              "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"], capture_output=True)
    # A stream of a few frames is too short for the rate estimate: not the stream's fault.
    said = [l for l in decoded.stderr.decode(errors="replace").splitlines() if "not enough frames to estimate" not in l]
    if decoded.returncode != 0 or said:
        fail("ffmpeg: " + "\n".join(said))
    shape = subprocess.run(["/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", stream], capture_output=True, text=True)
    if shape.stdout.strip() != f"{width},{height}":
        fail(f"decoded size {shape.stdout.strip()}, expected {width},{height}")
    size = width * height * 3 // 2
    got = np.frombuffer(decoded.stdout, dtype=np.uint8)
    want = np.fromfile(f"{work}/source-client{client}.yuv", dtype=np.uint8)
    if got.size != frames * size or want.size != frames * size:
        fail(f"{got.size // size} frames decoded, {want.size // size} source frames, {frames} expected")
    bad = np.flatnonzero(got != want)
    if bad.size:
        fail(f"{bad.size} samples differ, the first in frame {bad[0] // size} at byte {bad[0] % size}")
    print(f"PCM stream check: {frames} frames identical to the source")
    if h264:
        check_h264_numbers(stream)
    if fade is not None:
        check_fade(stream, fade)
    if types:
        probe = subprocess.run(["/usr/bin/ffprobe", "-v", "error", "-show_frames", "-show_entries", "frame=pict_type",
                                "-of", "csv=p=0", stream], capture_output=True, text=True)
        seen = "".join(probe.stdout.split())
        if seen != types:
            fail(f"picture types {seen}, expected {types}")
        print(f"PCM stream check: picture types {seen}")
    if log:
        trace = subprocess.run(["/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "debug", "-i", stream, "-c:v", "copy",
                                "-bsf:v", "trace_headers", "-f", "null", "-"], capture_output=True, text=True).stderr
        slices, current = [], None
        for line in trace.splitlines():
            if re.search(r" slice_segment_header$|first_slice_segment_in_pic_flag", line):
                current = []
                slices.append(current)
            m = re.search(r"entry_point_offset_minus1\[\d+\] +[01]+ = (\d+)", line)
            if m and current is not None:
                current.append(int(m.group(1)) + 1)
        runs = [list(map(int, l.split(":")[-1].split())) for l in open(log) if "encoder: run row sizes:" in l]
        want_points = [r[:-1] for r in runs]
        if slices != want_points:
            fail(f"entry points {slices[:2]}..., row sizes {want_points[:2]}...")
        print(f"PCM stream check: entry points of {len(slices)} slices equal the row sizes")


main()
