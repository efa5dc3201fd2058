#!/usr/bin/env python3
"""Streams each board's cameras as a driver does and holds their 3A to the scene.

Each row of the table below is one camera of one board (every platform the
configurator knows that has a camera to stream): the channel started with
its pools, a picture output and host metadata lent, 60 frames waited for,
its stop. The image's `--3a` lines ("3a: channel C frame F, exposure E us
gain 0xG, af mode M lens L score S, wb cct K gains R G B") are each
delivered frame's host metadata as the driver reads it. What the frames
show decides what the 3A must reach:

- every part (CSI-2, serial link, Kaltro's simulated sensor) paints
  `--scene B:T` with the exposure and gains it ran the frame with, a grey
  patch of B codes a millisecond of exposure at unity gain, its red and
  blue the black-body law at T kelvin at 600, 540 and 460 nm times the
  sensitivities 0.5 and 0.6 (the scene's own description). The exposure
  must settle (five frames alike within 30) and end where it settled, at a
  light B x exposure x gain of the exposure's target of 200 codes within
  its stable range of 8 and the 4 % its approach leaves, and from its
  first step (frame 2) on no frame may fall below a quarter of the target
  (a step from an exposure never sent dives there); the white balance
  must end within 2 % of the gains that make the patch grey (green 4096);
- a camera in KNOWN (below) is one whose 3A the firmware does not yet
  bring there: its faults are printed as known, and the check fails
  should it reach its marks (so the entry goes once it is mended);
- a camera with a focus motor looks at bars sharp at lens position P
  (`--scene B:T:fP`): after the host's one-shot scan the lens ends within
  one fine step (4) of P.

Prints a table (board, channel, what it reached); exits 1 on any camera
short of its mark.

usage: three_a_boards.py IMAGE REQUESTS_DIR [NAME=FILE ...]
  the files the provisioned parts need: imx514_key, imx514_boot (Y6x's
  front), imx614_key, imx614_boot (K9x's and K81x's front)
"""
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile

AE_TARGET, AE_STABLE_RANGE, AE_APPROACH = 200, 8, 0.04
SETTLE_WITHIN = 30
FIRST_STEP_FRAME, LEAST_LIGHT = 2, AE_TARGET / 4
WB_TOLERANCE = 0.02
FOCUS_STEP = 4
FRAMES = 60


def grey_gains(kelvin):
    """The red and blue gains (4096 = 1.0) that make the scene's patch grey."""
    def planck(nm):
        m = nm * 1e-9
        return m ** -5 / (math.exp(1.4388e-2 / (m * kelvin)) - 1)
    return 4096 / (0.5 * planck(600) / planck(540)), 4096 / (0.6 * planck(460) / planck(540))


def generic(channel):
    """The channel's pools, a 1920 x 1080 4:2:0 picture output, host metadata
    (pool 34 C) and pictures (34 C + 1) lent, configuration 0, its start,
    the frames, its stop."""
    zeros = " 0" * 131
    return "\n".join([
        f"0x0 {1 | 0x10 << channel:#x}", f"0x116 {channel} 33{zeros}",
        f"0x117 {channel} 0x1 0x1fa400 0x780" + " 0" * 6 + " 0xfd200 0x780" + " 0" * 22 + " 0x40 0x2 0",
        f"lend {34 * channel} 8 17344", f"lend {34 * channel + 1} 4 2073600 1036800", "@recycle", f"0x107 {channel} 0",
        f"0x100 {channel}", f"@frames {FRAMES}", f"0x101 {channel}", "0x1 0x10", ""
    ])


def from_file(path, frames=None, cut=None, tail=()):
    """A scenario of this folder without its DEBUG tool steps: its waits for
    frames lengthened to `frames`, or kept; from the line `cut` on, `tail`
    in place of the rest."""
    def body(directory):
        lines = []
        for line in open(os.path.join(directory, path)).read().splitlines():
            if line == cut:
                lines += list(tail)
                break
            if line.startswith("@debug"):
                continue
            if frames and re.match(r"@frames \d+$", line):
                line = f"@frames {frames}"
            lines.append(line)
        return "\n".join(lines) + "\n"
    return body


def boot(channel, part):
    return ["--boot-key", str(channel), "@" + part + "_key", "--boot-blob", str(channel), "@" + part + "_boot"]


# name, platform, channel, session, the run's arguments, what the frames show
# ("scene", "ramp" or "focus P").
CAMERAS = [
    ("k704", "0x1", 0, generic(0), [], "scene"),
    ("k86x", "0x2", 0, generic(0), [], "scene"),
    ("u6642", "0xf5", 0, generic(0), [], "scene"),
    ("kaltro", "0x100e3", 4, generic(4), [], "scene"),
    ("kaltro-focus", "0x100e3", 4, from_file("requests_af.txt"), [], "focus 120"),
    ("fpga", "0x100e2", 1, from_file("requests_fpga.txt", FRAMES), [], "scene"),
    ("k71x-front", "0xe4", 2, generic(2), [], "scene"),
    # The scan only: the host's own move after it left out.
    ("k71x-focus", "0xe4", 0, from_file("requests_af_k71x.txt", cut="wait 10000", tail=("0x101 0", "0x104 0")),
     ["--rear-scene"], "focus 120"),
    ("k71x-b-front", "0xe5", 2, generic(2), [], "scene"),
    ("k9x-front", "0x54", 2, generic(2), boot(2, "imx614"), "scene"),
    ("k9x-dev-front", "0x57", 2, generic(2), boot(2, "imx614"), "scene"),
    ("k81x-front", "0xb", 2, generic(2), boot(2, "imx614"), "scene"),
    ("y61a-wide", "0xe0", 0, generic(0), [], "scene"),
    ("y61a-front", "0xe0", 2, generic(2), boot(2, "imx514"), "scene"),
    ("y62a-wide", "0xe1", 0, generic(0), [], "scene"),
    ("y62b-wide", "0xe2", 0, generic(0), [], "scene"),
    ("y63b-wide", "0xe3", 0, generic(0), [], "scene"),
    ("y63b-tele", "0xe3", 1, generic(1), [], "scene"),
]
SCENES = {"scene": ["10:6500", "40:2800"]}

# Cameras (name, scene) the firmware's 3A does not yet bring to the marks
# (none now).
KNOWN = set()

THREE_A = re.compile(r"3a: channel (\d+) frame (\d+), exposure (\d+) us gain 0x([0-9a-f]+)"
                     r"(?:, af mode (\d+) lens (\d+) score \d+)?(?:, wb cct (\d+) gains (\d+) (\d+) (\d+))?")


def settled(frames):
    """The index of the first of five frames alike in exposure x gain, and
    whether the run ends on that product; None when no five are alike."""
    run, last = 0, None
    for i, (e, g) in enumerate(frames):
        p = e * g
        run = run + 1 if p == last else 1
        last = p
        if run == 5:
            ends = frames[-1][0] * frames[-1][1] == p
            return i - 4, ends
    return None, False


def judge(kind, scene, channel, out):
    """What the camera reached, and its faults."""
    rows = [m for m in THREE_A.finditer(out) if int(m.group(1)) == channel]
    if len(rows) < 20:
        return f"{len(rows)} frames' host metadata", [f"only {len(rows)} frames' host metadata came back"]
    faults = []
    last = rows[-1]
    if kind.startswith("focus"):
        p = int(kind.split()[1])
        lenses = re.findall(r"lens: frame \d+ position (\d+)", out)
        lens = int(lenses[-1]) if lenses else -1
        if abs(lens - p) > FOCUS_STEP:
            faults.append(f"the lens ends at {lens}, not within {FOCUS_STEP} of {p}")
        return f"lens {lens} for bars sharp at {p}", faults
    frames = [(int(m.group(3)), int(m.group(4), 16)) for m in rows]
    start, ends = settled(frames)
    if start is None or start > SETTLE_WITHIN:
        faults.append(f"no five frames alike within {SETTLE_WITHIN}: {frames}")
    elif not ends:
        faults.append(f"settled from frame {start} but ends elsewhere: {frames}")
    e, g = frames[-1]
    if last.group(8) is None:
        return f"exposure {e} us gain 0x{g:x}", faults + ["no white balance in the host metadata"]
    r, b = int(last.group(8)), int(last.group(10))
    if int(last.group(9)) != 4096:
        faults.append(f"green gain {last.group(9)}, not 4096")
    if kind == "scene":
        codes, kelvin = (float(v) for v in scene.split(":")[:2])
        light = codes * e / 1000 * g / 256
        darkest = min(codes * fe / 1000 * fg / 256 for fe, fg in frames[FIRST_STEP_FRAME:])
        if darkest < LEAST_LIGHT:
            faults.append(f"a frame after the first step fell to {darkest:.0f} codes of light, under {LEAST_LIGHT:.0f}")
        lo = (AE_TARGET - AE_STABLE_RANGE) * (1 - AE_APPROACH)
        hi = (AE_TARGET + AE_STABLE_RANGE) * (1 + AE_APPROACH)
        if not lo <= light <= hi:
            faults.append(f"the exposure ends at {light:.0f} codes of light, not within {lo:.0f}..{hi:.0f}")
        want_r, want_b = grey_gains(kelvin)
    else:
        return f"no marks for frames of {kind}", faults + [f"frames of {kind} have no marks"]
    for name, got, want in (("red", r, want_r), ("blue", b, want_b)):
        if abs(got / want - 1) > WB_TOLERANCE:
            faults.append(f"the {name} gain ends at {got}, not within 2 % of the grey's {want:.0f}")
    reached = f"settled at frame {start}, exposure {e} us gain 0x{g:x}"
    if light is not None:
        reached += f" ({light:.0f} codes)"
    return reached + f", gains R {r} B {b} (grey {want_r:.0f} {want_b:.0f})", faults


def run(image, requests_dir, files, camera, scene):
    name, platform, channel, session, extra, kind = camera
    text = session if isinstance(session, str) else session(requests_dir)
    if kind.startswith("focus"):
        scene = "10:6500:f" + kind.split()[1]
    extra = [files.get(a[1:], a) if a.startswith("@") else a for a in extra]
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        p = subprocess.run([image, "--host", "auto", "--run-us", "5000000", "--platform", platform, "--shared-mib",
                            "640", "--3a", "--scene", scene, "--requests", path] + extra,
                           capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(path)
    out = p.stdout + p.stderr
    faults = []
    if p.returncode != 0 or "WRONG" in out or "Exception" in out:
        faults.append(f"the run exited with {p.returncode} or a wrong answer")
    reached, more = judge(kind, scene, channel, out)
    return name, platform, channel, scene, reached, faults + more, out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    image, requests_dir = sys.argv[1], sys.argv[2]
    files = dict(a.split("=", 1) for a in sys.argv[3:])
    jobs = [(c, s) for c in CAMERAS for s in (SCENES.get(c[5], ["10:6500"]))]
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = pool.map(lambda j: run(image, requests_dir, files, *j), jobs)
        for name, platform, channel, scene, reached, faults, out in results:
            print(f"{name:14} {platform:8} ch {channel} {scene:10} {reached}")
            if (name, scene) in KNOWN:
                # A run that fails or answers wrong is never a known fault.
                known = [f for f in faults if not f.startswith("the run exited")]
                for f in known:
                    print(f"    KNOWN: {f}")
                faults = [f for f in faults if f not in known]
                for f in faults:
                    print(f"    FAULT: {f}")
                if not known:
                    print("    FAULT: reached its marks: its KNOWN entry goes")
                if faults or not known:
                    bad += 1
                continue
            for f in faults:
                print(f"    FAULT: {f}")
            if faults:
                bad += 1
                tail = "\n".join(l for l in out.splitlines() if "3a:" in l or "WRONG" in l)[-4000:]
                print(tail)
    print(f"{len(jobs) - bad} of {len(jobs)} cameras reached their 3A marks")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
