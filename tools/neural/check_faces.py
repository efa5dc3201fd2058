#!/usr/bin/python3
"""Checks a pair run's "@faces" report against the drawn faces:

  check_faces.py RUN_OUTPUT EXPECT.json [SET]

Frame set SET (default 0) must report exactly the drawn faces, each box
(x, y, width, height) within 2 % of the picture's width (x, width) and
height (y, height) of a drawn one.
"""
import json
import re
import sys


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    text = open(argv[0]).read()
    want = json.load(open(argv[1]))
    k = int(argv[2]) if len(argv) == 3 else 0
    tol_x, tol_y = 0.02 * want["width"], 0.02 * want["height"]
    got = [tuple(float(v) for v in m.groups()) for m in re.finditer(
        r"frame set %d face \d+: x (\S+) y (\S+) w (\S+) h (\S+) score" % k, text)]
    faces = [tuple(f) for f in want["faces"]]
    if len(got) != len(faces):
        print("frame set %d: %d faces reported, %d drawn" % (k, len(got), len(faces)))
        return 1
    for f in faces:
        near = [g for g in got if abs(g[0] - f[0]) <= tol_x and abs(g[2] - f[2]) <= tol_x
                and abs(g[1] - f[1]) <= tol_y and abs(g[3] - f[3]) <= tol_y]
        if not near:
            print("frame set %d: no reported face within 2 %% of %s (reported %s)" % (k, f, got))
            return 1
    print("frame set %d: %d faces within 2 %% of the drawn ones" % (k, len(faces)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
