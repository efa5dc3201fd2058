#!/usr/bin/python3
"""Checks the stream a host-model run wrote against its source frames.

check_pcm_stream.py DIR CLIENT FRAMES WIDTH HEIGHT [TYPES] [--entry-points LOG]

Debian's ffmpeg decodes DIR/hevc-client<CLIENT>.hevc without one error
message to exactly DIR/source-client<CLIENT>.yuv (FRAMES planar 4:2:0
frames); ffprobe's picture types read TYPES (e.g. IPPPPPPPIP) when given;
with --entry-points, every slice's entry points (trace_headers) equal the
CTU-row sizes the encoder blocks reported in LOG, run by run.
"""
import re
import subprocess
import sys

import numpy as np


def fail(why):
    print("PCM stream check: " + why)
    sys.exit(1)


def main():
    args = sys.argv[1:]
    log = None
    if "--entry-points" in args:
        i = args.index("--entry-points")
        log = args[i + 1]
        del args[i:i + 2]
    work, client, frames, width, height = args[0], args[1], int(args[2]), int(args[3]), int(args[4])
    types = args[5] if len(args) > 5 else None
    stream = f"{work}/hevc-client{client}.hevc"
    decoded = subprocess.run(["/usr/bin/ffmpeg", "-v", "error", "-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                              "-"], capture_output=True)
    if decoded.returncode != 0 or decoded.stderr:
        fail("ffmpeg: " + decoded.stderr.decode(errors="replace"))
    size = width * height * 3 // 2
    got = np.frombuffer(decoded.stdout, dtype=np.uint8)
    want = np.fromfile(f"{work}/source-client{client}.yuv", dtype=np.uint8)
    if got.size != frames * size or want.size != frames * size:
        fail(f"{got.size // size} frames decoded, {want.size // size} source frames, {frames} expected")
    bad = np.flatnonzero(got != want)
    if bad.size:
        fail(f"{bad.size} samples differ, the first in frame {bad[0] // size} at byte {bad[0] % size}")
    print(f"PCM stream check: {frames} frames identical to the source")
    if types:
        probe = subprocess.run(["/usr/bin/ffprobe", "-v", "error", "-show_frames", "-show_entries", "frame=pict_type",
                                "-of", "csv=p=0", stream], capture_output=True, text=True)
        seen = "".join(probe.stdout.split())
        if seen != types:
            fail(f"picture types {seen}, expected {types}")
        print(f"PCM stream check: picture types {seen}")
    if log:
        trace = subprocess.run(["/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "debug", "-i", stream, "-c:v", "copy",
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
