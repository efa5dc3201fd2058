#!/usr/bin/env python3
"""Streams every mode of a board's sensors and holds each to its stated rate.

For each camera of the board: the channel started, then for each mode its
configuration asked (0x106: the fastest rate, 8.8 frames a second, at byte
28 of the reply), selected (0x107), streamed for a while and stopped. The
frames counted are the sensor model's own lines ("NAME: frame N, L lines of
C clocks, T us"), timed by the host's virtual clock: the rate is the frames
between the first and the last frame start over that time, held to the
stated rate within 0.5 %, and the frame numbers a run of consecutive
integers. Prints a table (board, channel, sensor, mode, stated, measured);
exits 1 on any mode off its rate.

usage: mode_rates.py IMAGE BOARD [KEY BLOB]
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# board: platform, run arguments, and its cameras: (the session the mode
# goes into, its channel, the sensor model's line name, the modes, the
# microseconds streamed, the frames left out at the start while the
# exposure settles). A mode's run is long enough for its frame count to
# decide 0.5 %.
BOARDS = {
    "fpga": ("0x100e2", [], [("requests_fpga.txt", 1, "IMX303", range(8), 300000, 2)]),
    # Not yet in the suite: the IMX614's mode 2 and the IMX514's mode 3
    # (120 frames a second) run near 62 once the exposure filter lengthens
    # their frames, and the IMX514's mode 4 is refused at its start.
    "k9x": ("0x54", ["BOOT"], [("requests_k9x_front.txt", 2, "IMX614", range(4), 300000, 2)]),
    "y6x": ("0xe0", ["BOOT"], [("requests_y6x_front.txt", 2, "IMX514", range(10), 300000, 2)]),
}

FRAME = re.compile(r"^\[\s*(\d+) us\] host: (\w+): frame (\d+),(?: \d+x\d+,)? (\d+) lines of (\d+) clocks", re.M)
ANSWER = re.compile(r"command 0x106 status 0x0\n[^\n]*\+8:((?: [0-9a-f]{8})+)")


def session(template, channel, mode, us):
    """The session with the mode asked for and selected, streamed for us."""
    text = open(os.path.join(HERE, template)).read()
    select = re.compile(rf"^0x107 {channel} \d+$", re.M)
    if not select.search(text):
        raise SystemExit(f"{template}: no configuration select on channel {channel}")
    # The answer's room: 180 bytes from the command word on.
    text = select.sub(f"0x106 {channel} {mode}" + " 0" * 44 + f"\n0x107 {channel} {mode}", text)
    return re.sub(r"^(@frames \d+|wait \d+)$", f"wait {us}", text, count=1, flags=re.M)


def run(image, platform, extra, text, us):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        p = subprocess.run([image, "--host", "auto", "--run-us", str(us + 1500000), "--platform", platform,
                            "--requests", path] + extra, capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout + p.stderr


def measure(out, name, skip):
    """Frames a second between the first frame start past `skip` and the
    last, and whether the frame numbers run on by one."""
    frames = [(int(t), int(n)) for t, part, n, *_ in FRAME.findall(out) if part == name]
    numbers = [n for _, n in frames]
    consecutive = bool(numbers) and numbers == list(range(numbers[0], numbers[0] + len(numbers)))
    frames = frames[skip:]
    if len(frames) < 2 or frames[-1][0] <= frames[0][0]:
        return 0.0, consecutive
    return (len(frames) - 1) * 1e6 / (frames[-1][0] - frames[0][0]), consecutive


def main():
    image, board = sys.argv[1], sys.argv[2]
    files = sys.argv[3:]
    platform, extra, cameras = BOARDS[board]
    # BOOT stands for the host's sensor key and boot sequence of channel 2.
    args = []
    for a in extra:
        args += ["--boot-key", "2", files[0], "--boot-blob", "2", files[1]] if a == "BOOT" else [a]
    bad = 0
    print(f"{'board':6} {'ch':>2} {'sensor':7} {'mode':>4} {'stated':>8} {'measured':>8}")
    for template, channel, name, modes, us, skip in cameras:
        for mode in modes:
            rc, out = run(image, platform, args, session(template, channel, mode, us), us)
            m = ANSWER.search(out)
            stated = int(m.group(1).split()[5], 16) / 256.0 if m else 0.0
            measured, consecutive = measure(out, name, skip)
            why = []
            if rc != 0 or "WRONG" in out or "Exception" in out:
                why.append(f"exit {rc} or a fault")
            if not stated:
                why.append("no configuration answer")
            elif abs(measured - stated) > stated * 0.005:
                why.append("off its rate")
            if not consecutive:
                why.append("frame numbers not consecutive")
            print(f"{board:6} {channel:>2} {name:7} {mode:>4} {stated:8.2f} {measured:8.2f}" +
                  (f"  WRONG: {', '.join(why)}" if why else ""))
            bad += bool(why)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
