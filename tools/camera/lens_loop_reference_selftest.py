#!/usr/bin/env python3
"""The loop reference's drive matching on runs made here: a loop on the
simulated lens that writes each changed drive 0.326 ms after its reading,
with readings that other traffic delayed, one so late that the loop's
next reading goes out before its drive. The reference must follow each
run exactly (every drive its own reading's); the window rule (a reading's
drive is the first write before the next reading) does not follow the
overtaken one. Exits 1 on a miss."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import lens_loop_reference as ref  # noqa: E402

DELAY = 0.326


def run(late):
    """A run's events and traced positions: readings every millisecond from
    0.25 ms, those in `late` delayed by its milliseconds."""
    reads = []
    for k in range(160):
        t = k + 0.25 + late.get(k, 0.0)
        reads.append(max(t, reads[-1] + 0.05) if reads else t)
    plant = ref.Plant(5.0)
    loop = None
    timeline = [(t, "read", k) for k, t in enumerate(reads)] + [(float(m), "ms", m) for m in range(1, 161)]
    order = {"apply": 0, "read": 1, "ms": 2}
    events, trace, now, last, free = [], {}, 0.0, 0, 0.0
    while timeline:
        timeline.sort(key=lambda e: (e[0], order[e[1]]))
        t, kind, value = timeline.pop(0)
        plant.advance((t - now) / 1000)
        now = t
        if kind == "apply":
            plant.drive = value
            events.append((t, "drive", value))
        elif kind == "ms":
            trace[value] = plant.x[0]
        else:
            h = ref.hall(plant.x[0])
            events.append((t, "hall", h))
            fb = ref.feedback(h)
            if loop is None:
                loop = ref.Controller(fb)
            u = loop.step(ref.TARGET, fb) if value >= ref.HOLD else 0
            if u != last:
                # The bus takes the drives in order, after the reading.
                at = max(t + DELAY, free + 0.05)
                free = at
                timeline.append((at, "apply", u))
                last = u
    return sorted(events), trace


def worst(events, trace, end):
    reads = [t for t, kind, _ in events if kind == "hall"]
    out = ref.simulate(events, reads, 5.0, end)
    return max(abs(out[m] - trace[m]) for m in range(1, end + 1))


def main():
    failed = 0
    # A delay that leaves the drive before the next reading, and one that
    # does not (0.9 + 0.326 > 1), mid-rise.
    for late in ({9: 0.6}, {9: 0.9}, {7: 0.5, 12: 0.95, 30: 0.9}):
        events, trace = run(late)
        diff = worst(events, trace, 150)
        ok = diff < 1e-9
        print("readings late by %s ms: largest difference %.2e um%s" % (late, diff, "" if ok else " MISS"))
        failed += not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
