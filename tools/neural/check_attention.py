#!/usr/bin/python3
"""Checks a pair run's attention report ("@faces") against the drawn faces:

  check_attention.py RUN_OUTPUT EXPECT.json [SET]

Frame set SET (default 0) must report one attention entry whose seven
landmarks (in picture pixels, confidence 1) lie where the synthetic
landmark program puts them in the drawn face that holds the crop's
centre: at fixed fractions of the face's box (docs/neuvar.md, "The
synthetic attention programs"), within 12 % of the box's side (the map's
cells are a sixteenth of the crop, itself 1.33 times the face).
"""
import json
import re
import sys

# Landmark k at (fx, fy) of the face box: eye corners, nose, mouth corners.
LANDMARKS = [(0.40, 0.38), (0.60, 0.38), (0.22, 0.38), (0.78, 0.38), (0.50, 0.58), (0.34, 0.76), (0.66, 0.76)]


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    text = open(argv[0]).read()
    want = json.load(open(argv[1]))
    k = int(argv[2]) if len(argv) == 3 else 0
    m = re.search(r"frame set %d attention: face \d+, crop (-?\d+) (-?\d+) (\d+) (\d+), landmarks((?: \S+,\S+,\S+){7})" % k,
                  text)
    if not m:
        print("frame set %d: no attention entry reported" % k)
        return 1
    cx, cy, cw, ch = (int(v) for v in m.groups()[:4])
    points = [tuple(float(v) for v in p.split(",")) for p in m.group(5).split()]
    centre = (cx + cw / 2, cy + ch / 2)
    boxes = [f for f in want["faces"] if f[0] <= centre[0] <= f[0] + f[2] and f[1] <= centre[1] <= f[1] + f[3]]
    if len(boxes) != 1:
        print("frame set %d: the crop %s is not over one drawn face" % (k, m.groups()[:4]))
        return 1
    x, y, w, h = boxes[0]
    for j, ((px, py, conf), (fx, fy)) in enumerate(zip(points, LANDMARKS)):
        ex, ey = x + fx * w, y + fy * h
        if conf != 1 or abs(px - ex) > 0.12 * w or abs(py - ey) > 0.12 * h:
            print("frame set %d: landmark %d at (%.1f, %.1f) confidence %g, expected near (%.1f, %.1f)" %
                  (k, j, px, py, conf, ex, ey))
            return 1
    print("frame set %d: 7 landmarks within 12 %% of where the face %s puts them" % (k, boxes[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
