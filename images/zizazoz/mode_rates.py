#!/usr/bin/env python3
"""Streams every mode of a board's sensors and holds each to its stated rate.

For each camera of the board, each mode in a session of its own: the
channel started, the mode's configuration asked (0x106: the fastest rate,
8.8 frames a second, at byte 28 of the reply), selected (0x107), streamed
for a while and stopped; the mode past the camera's list is asked too and
must be refused (status 1: past the sensor's table), so that none is left
out. Every run has the host model's default region; a mode whose start
that refuses runs again at 640 MiB when `--shared-mib` in the image's
--help names its size on its sensor (the largest modes), and is wrong
otherwise. The frames counted are the
sensor model's own lines ("NAME: frame N, L lines of C clocks, T us"; the
time-of-flight part's "..., the part's frame N of T us", its own count
where its frame numbers are the sequences'), timed by the host's virtual
clock: the rate is the frames between the
first and the last frame start over that time (every frame from the
first), held to the stated rate
within 0.5 %, and the frame numbers a run of consecutive integers. Prints a
table (board, channel, sensor, mode, stated, measured); exits 1 on any mode
off its rate.

usage: mode_rates.py IMAGE BOARD [NAME=FILE ...]
  the files a board needs: imx514_key, imx514_boot (Y6x), imx614_key,
  imx614_boot (K9x, K81x), imx353_nvm (kaltro-imx353), imx603_early (y6x-early)
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

BIG = ["--shared-mib", "640"]  # the largest modes' statistics (docs/camera.md)
# The sensor --help names for a camera whose line name is not its part's.
HELP_NAME = {"bring-up stream": "IMX503"}


def boot(channel, part):
    """The host's sensor key and boot sequence for a provisioned part."""
    return ["--boot-key", str(channel), "@" + part + "_key", "--boot-blob", str(channel), "@" + part + "_boot"]


# A camera: its channel, the sensor model's line name, its modes (the one
# past them is refused), the run's extra arguments, the microseconds
# streamed, the frames left out at the start (none: a mode that streams
# another's register list, as the IMX613's SIFR modes 1 and 4 and the
# IMX503's mode 13 do, starts at its own frame length) and the requests
# between the mode's selection and the start. A mode's run is long
# enough for its frame count to decide 0.5 %.
def camera(channel, name, modes, extra=(), us=200000, skip=0, setup=()):
    return (channel, name, modes, list(extra), us, skip, list(setup))


# The time-of-flight channel's frames follow its sequences: six frames in
# the sequences [0, 3] and [4, 5], and the rate the modes state (120
# frames a second, 8.8) asked before the start, which the part then runs
# free at. Each frame is the host's 100000 pulses at PRI 100: 1/120 s at
# the part's VT-PLL 800, its nominal 1.2 GHz clock, so four of them fill
# the schedule's period and the firmware reduces no rate. Its DNL self-test
# modes (6, 8-11, 14) run no sequence: the part sends its self-test
# frames on its own from the start, at the 120 a second the modes state.
TOF = ["@tof-frames 6", "0x3303 0x5 0x402 0x10003 0x50004 0x1" + " 0" * 21, "0x20A 5 30720"]


# board: platform and its cameras.
BOARDS = {
    "fpga": ("0x100e2", [camera(1, "IMX303", 8)]),
    # Its channel 0 with the OV7739: mode 0 at 2 frames a second, timed
    # over 2.5 s.
    "fpga-ov7739": ("0x100e2", [camera(0, "OV7739", 2, ["--ov7739"], us=2500000)]),
    "k71x": ("0xe4", [camera(0, "IMX405", 9), camera(2, "IMX414", 10)]),
    "k9x": ("0x54", [camera(2, "IMX614", 4, boot(2, "imx614")), camera(3, "VD56G0", 3), camera(4, "IMX505", 8)]),
    # K9x's IMX590 on channel 5 (the one board that carries it).
    "k9x-tof": ("0x54", [camera(5, "IMX590", 15, setup=TOF)]),
    # Boards of many modes in two or three runs, each under 10 s.
    "y6x": ("0xe0", [camera(0, "IMX603", 10), camera(2, "IMX514", 10, boot(2, "imx514"))]),
    # Y6x's IMX603 on an early module (project version 0): the second
    # table's 8 modes.
    "y6x-early": ("0xe0", [camera(0, "IMX603", 8, ["--imx603-otp", "@imx603_early"])]),
    "y6x-swide": ("0xe0", [camera(4, "IMX372", 11)]),
    "y63b": ("0xe3", [camera(1, "IMX613", 6)]),
    # The Y6x boards' option parts: --wide's IMX503 in the IMX603's place,
    # --tele's IMX356A before Y63B's IMX613 on the tele bus.
    "y6x-wide": ("0xe0", [camera(0, "IMX503", 21, ["--wide", "IMX503"])]),
    "y6x-tele": ("0xe3", [camera(1, "IMX356A", 10, ["--tele", "IMX356A"])]),
    # The bring-up board's fake IMX503 on channel 1: no part, the board's
    # stream in the shape and pace of the mode selected.
    "bring-up": ("0x100e1", [camera(1, "bring-up stream", 21)]),
    # The FrontRGB parts: K704's IMX248, K86x's and U6642's IMX364, K81x's
    # provisioned IMX614 (the host's boot sequence).
    "k704": ("0x1", [camera(0, "IMX248", 1)]),
    "k86x": ("0x2", [camera(0, "IMX364", 1)]),
    "u6642": ("0xf5", [camera(0, "IMX364", 1)]),
    "k81x": ("0xb", [camera(2, "IMX614", 4, boot(2, "imx614"))]),
    "kaltro": ("0x100e3", [camera(1, "IMX356", 10, ["--sensor", "1=IMX356"])]),
    "kaltro-imx353": ("0x100e3", [camera(1, "IMX353", 10, ["--sensor", "1=IMX353", "--family-nvm", "@imx353_nvm"])]),
    "kaltro-wide": ("0x100e3", [camera(0, "IMX503", 21, ["--sensor", "0=IMX503"])]),
    "kaltro-swide": ("0x100e3", [camera(2, "IMX372", 11, ["--sensor", "2=IMX372"])]),
    # Kaltro's simulated CSI-2 sensor on channel 4 and its front IMX314.
    "kaltro-csi": ("0x100e3", [camera(4, "SIMSENSOR", 2), camera(2, "IMX314", 5, ["--sensor", "2=IMX314"])]),
}

FRAME = re.compile(r"^\[\s*(\d+) us\] host: (\w+): frame (\d+),(?: \d+x\d+,)? (\d+) lines of (\d+) clocks", re.M)
TOF_FRAME = re.compile(r"^\[\s*(\d+) us\] host: (IMX590): frame \d+ on bank \d+, [^\n]*?the part's frame (\d+) of \d+ us",
                       re.M)
# The bring-up board's generated stream, paced by the board's own table of
# the fake IMX503's modes.
BRINGUP_FRAME = re.compile(r"^\[\s*(\d+) us\] host: (bring-up stream): frame (\d+), \d+x\d+ into", re.M)
ANSWER = re.compile(r"command 0x106 status 0x(\w+)\n(?:[^\n]*\+8:((?: [0-9a-f]{8})+))?")
START = re.compile(r"command 0x100 status 0x(\w+)")


def large_modes(image):
    """The (sensor, width, height) the --help's `--shared-mib` says need
    more than the default region: "(WxH on the A, B and C, WxH on ...)"."""
    text = subprocess.run([image, "--help"], capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"--shared-mib[^\n]*?the largest modes \(([^)]*)\)", text)
    named = set()
    for w, h, parts in re.findall(r"(\d+)x(\d+) on the (.*?)(?=, \d+x\d+|$)", m.group(1) if m else ""):
        for part in re.split(r", | and ", parts):
            named.add((part, int(w), int(h)))
    return named


def session(channel, mode, us, setup):
    """The channel started, the mode asked for and selected, streamed for us."""
    # The answer's room: 180 bytes from the command word on.
    return "\n".join([f"0x0 {1 | 0x10 << channel:#x}", f"0x106 {channel} {mode}" + " 0" * 44,
                      f"0x107 {channel} {mode}"] + setup +
                     [f"0x100 {channel}", f"wait {us}", f"0x101 {channel}", "0x1 0x10", ""])


def run(image, platform, extra, text, us):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        p = subprocess.run([image, "--host", "auto", "--run-us", str(us + 1000000), "--platform", platform,
                            "--requests", path] + extra, capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout + p.stderr


def measure(out, name, skip):
    """Frames a second between the first frame start past `skip` and the
    last, and whether the frame numbers run on by one."""
    lines = FRAME.findall(out) + TOF_FRAME.findall(out) + BRINGUP_FRAME.findall(out)
    frames = sorted((int(t), int(n)) for t, part, n, *_ in lines if part == name)
    numbers = [n for _, n in frames]
    consecutive = bool(numbers) and numbers == list(range(numbers[0], numbers[0] + len(numbers)))
    frames = frames[skip:]
    if len(frames) < 2 or frames[-1][0] <= frames[0][0]:
        return 0.0, consecutive
    return (len(frames) - 1) * 1e6 / (frames[-1][0] - frames[0][0]), consecutive


def one_mode(image, platform, cam, mode, large):
    """The mode's row: None when its configuration is refused, else
    (stated, measured, why)."""
    channel, name, _, extra, us, skip, setup = cam
    rc, out = run(image, platform, extra, session(channel, mode, us, setup), us)
    m = ANSWER.search(out)
    if m and m.group(1) != "0":
        return None
    words = m.group(2).split() if m and m.group(2) else []
    stated = int(words[5], 16) / 256.0 if words else 0.0
    why = []
    started = START.search(out)
    if started and started.group(1) != "0":
        size = (HELP_NAME.get(name, name), int(words[2], 16), int(words[3], 16)) if words else None
        if size not in large:
            why.append("its start refused at the default region, and --help names no such mode")
        else:
            rc, out = run(image, platform, extra + BIG, session(channel, mode, us, setup), us)
    measured, consecutive = measure(out, name, skip)
    if rc != 0 or "WRONG" in out or "Exception" in out:
        why.append(f"exit {rc} or a fault")
    if "Reducing FPS" in out:
        why.append("the firmware reduced its rate")
    if not stated:
        why.append("no configuration answer")
    elif abs(measured - stated) > stated * 0.005:
        why.append("off its rate")
    if not consecutive:
        why.append("frame numbers not consecutive")
    return stated, measured, why


def main():
    image, board = sys.argv[1], sys.argv[2]
    files = dict(a.split("=", 1) for a in sys.argv[3:])
    platform, cameras = BOARDS[board]
    cameras = [(ch, name, modes, [files[a[1:]] if a.startswith("@") else a for a in extra], us, skip, setup)
               for ch, name, modes, extra, us, skip, setup in cameras]
    bad = 0
    large = large_modes(image)
    print(f"{'board':6} {'ch':>2} {'sensor':7} {'mode':>4} {'stated':>8} {'measured':>8}")
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = [(cam, m, pool.submit(one_mode, image, platform, cam, m, large)) for cam in cameras for m in range(cam[2] + 1)]
        for (channel, name, modes, *_), mode, future in runs:
            r = future.result()
            if mode == modes:
                if r is not None:
                    print(f"{board:6} {channel:>2} {name:7} {mode:>4}  WRONG: a mode past the {modes} answers")
                    bad += 1
                continue
            if r is None:
                print(f"{board:6} {channel:>2} {name:7} {mode:>4}  WRONG: its configuration refused")
                bad += 1
                continue
            stated, measured, why = r
            print(f"{board:6} {channel:>2} {name:7} {mode:>4} {stated:8.2f} {measured:8.2f}" +
                  (f"  WRONG: {', '.join(why)}" if why else ""))
            bad += bool(why)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
