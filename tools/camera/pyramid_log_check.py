#!/usr/bin/env python3
"""Host-side reading of the video flow's pyramid log: each ":pyr:{...}"
header with its Base64 lines (":pyr:..TEXT..", the last ":pyr:..TEXT"}")
is decoded (RFC 4648, rows of the header's stride in bytes, the first
"size" width of each the level) and paired in order with the "engine: go"
lines whose runs wrote that level ("; pyramid ... Ln WxH sum S"): the
level's size and sum must be the line's. Exit 1 on a difference, a broken
frame, or when no level could be checked.

    pyramid_log_check.py HOST_LOG"""
import base64
import json
import re
import sys

PREFIX = re.compile(r"^\[\s*\d+ us\] host: TERMINAL \[\d+\] ")
GO = re.compile(r"engine: go \d+: .*?; pyramid((?: L\d+ \d+x\d+ sum \d+)+)")
LEVEL = re.compile(r" L(\d+) (\d+)x(\d+) sum (\d+)")


def logs(lines):
    """Each logged level: (width, height, sum) or an error text."""
    i = 0
    while i < len(lines):
        text = PREFIX.sub("", lines[i])
        i += 1
        if not text.startswith(":pyr:{"):
            continue
        if not text.endswith('"data":"'):
            yield "header without its data member: " + text
            continue
        head = json.loads(text[5:] + '"}')
        data = ""
        while i < len(lines):
            part = PREFIX.sub("", lines[i])
            i += 1
            if part.startswith(":pyr:..") and part.endswith('"}'):
                data += part[7:-2]
                break
            if not (part.startswith(":pyr:..") and part.endswith("..")):
                yield "broken line: " + part
                break
            if len(part) - 9 != 116:
                yield "a line of %d characters, not 116" % (len(part) - 9)
            data += part[7:-2]
        raw = base64.b64decode(data)
        w, h = head["size"]
        stride = head["stride"]
        if stride != (w + 2) // 3 * 3 or len(raw) != stride * h:
            yield "%d bytes for %dx%d at stride %d" % (len(raw), w, h, stride)
            continue
        yield (w, h, sum(sum(raw[r * stride:r * stride + w]) for r in range(h)))


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    with open(argv[1], errors="replace") as f:
        lines = f.read().splitlines()
    gos = []
    for line in lines:
        m = GO.search(line)
        if m:
            levels = LEVEL.findall(m.group(1))
            gos.append(tuple(int(v) for v in levels[-1][1:]))
    logged = list(logs(lines))
    wrong = [x for x in logged if isinstance(x, str)]
    got = [x for x in logged if not isinstance(x, str)]
    for k, (level, go) in enumerate(zip(got, gos)):
        if level != go:
            wrong.append("level %d: logged %s, written %s" % (k, level, go))
    for text in wrong:
        print(text)
    checked = min(len(got), len(gos))
    print("pyramid log: %d levels checked, %d wrong" % (checked, len(wrong)))
    return 0 if checked and not wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
