"""K9x's time-of-flight channel (channel 5, the IMX590 in configuration 4)
streamed at rates its bursts time: each run sends the host's six frames
(one mode, 100000 pulses at PRI 100: 8.333 ms each) in the sequences
[0, 3] and [4, 5], asks the rate before the start and streams 0.8 s. A
rate of 32 frames a second runs four frames a burst, every other rate
but 4 and 120 one. Once the rate is taken over (from the fourth burst
on) the bursts come at the asked rate (within 0.5 %), the part's frame
numbers run on by one, and at 40 frames a second or less the laser is
paused after each burst and resumed before the next, no frame exposed
with it paused (its bias supply 2 V off, at -17.75 V); above 40 it stays
on. Prints a table (rate asked, frames a burst, measured, pauses)."""
import os
import re
import subprocess
import sys
import tempfile

# (frames a second asked, frames a burst)
RATES = [(30, 1), (32, 4), (40, 1), (60, 1)]
FRAME = re.compile(r"^\[\s*(\d+) us\] host: IMX590: frame \d+ on bank \d+, its side band taken, SPAD bias "
                   r"(-?[\d.]+) V, the part's frame (\d+) of", re.M)
PAUSE = "TofFrameSeqOnFrameDone: laser off after the burst"
RESUME = "TofDozizovivResume: laser on for bank"


def session(rate):
    return "\n".join(["0x0 0x201", "0x107 5 4", "@tof-frames 6",
                      "0x3303 0x5 0x402 0x10003 0x50004 0x1" + " 0" * 21, f"0x20A 5 {rate * 256}", "0x100 5",
                      "wait 800000", "0x101 5", "0x1 0x10", ""])


def run(image, rate):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(session(rate))
        path = f.name
    try:
        p = subprocess.run([image, "--host", "auto", "--run-us", "1800000", "--platform", "0x54", "--requests", path],
                           capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout + p.stderr


def one_rate(image, rate, per_burst):
    rc, out = run(image, rate)
    why = []
    if rc != 0 or "WRONG" in out or "Exception" in out or "requests done: every answer as expected" not in out:
        why.append(f"exit {rc} or a fault")
    for fault in ("Frame done timeout", "Reducing FPS", "Metadata mismatch", "FSync trigger was missed"):
        if fault in out:
            why.append(f'"{fault}"')
    frames = [(int(t), float(bias), int(n)) for t, bias, n in FRAME.findall(out)]
    numbers = [n for _, _, n in frames]
    if numbers != list(range(len(numbers))):
        why.append("the part's frame numbers not consecutive")
    # Bursts' first frames from the fourth burst on.
    firsts = [t for t, _, _ in frames[3 * per_burst::per_burst]]
    measured = 0.0
    if len(firsts) >= 3:
        measured = per_burst * (len(firsts) - 1) * 1e6 / (firsts[-1] - firsts[0])
    else:
        why.append(f"{len(frames)} frames")
    if abs(measured - rate) > rate * 0.005:
        why.append("off its rate")
    pauses, resumes = out.count(PAUSE), out.count(RESUME)
    bursts = len(frames) // per_burst
    if rate <= 40 and (pauses < bursts - 3 or resumes < bursts - 3):
        why.append(f"{pauses} pauses and {resumes} resumes for {bursts} bursts")
    if rate > 40 and pauses:
        why.append(f"{pauses} pauses above 40 frames a second")
    if any(abs(bias + 17.75) < 0.01 for _, bias, _ in frames):
        why.append("a frame exposed with the laser paused")
    return measured, pauses, why


def main():
    image = sys.argv[1]
    bad = 0
    print(f"{'asked':>5} {'burst':>5} {'measured':>8} {'pauses':>6}")
    for rate, per_burst in RATES:
        measured, pauses, why = one_rate(image, rate, per_burst)
        print(f"{rate:5} {per_burst:5} {measured:8.2f} {pauses:6}" + (f"  WRONG: {', '.join(why)}" if why else ""))
        bad += bool(why)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
