#!/usr/bin/env python3
"""The debug overlay as the host sees it, from a session's dumped pictures
(--dump-frames: DIR/frame-N-poolP.bin, the luma plane then the interleaved
CbCr plane of a 640 x 480 4:2:0 picture).

The overlay flags 0x621 draw four panels: the tripod line, the time-lapse
panel (its mode word and its sampling line), the frame-rate line and the
focus line. Each line is rendered here with OpenCV from the firmware's own
font table (camera/frame/overlay/overlay_font.cpp, read as source): the box
behind the line, then each glyph's cells as squares of the line's scale. Every
glyph cell of every line (ink and background alike) must carry exactly the
rendered luma in every picture; a picture without the overlay, or with a
single cell off, fails. Exit 1 on a failed check or no picture.

    overlay_check.py FONT DIR"""
import glob
import os
import re
import sys

import cv2
import numpy as np

W, H = 640, 480
# The panels at 480 rows: text scale 2, lines 20 apart from baseline 40,
# the time-lapse panel's mode word at the automatic scale (2 here).
SCALE = 2
LINES = [
    ("Tripod: 0", 40, 137, 1),
    ("NORMAL", 60, 240, 368 & 0xFF),
    ("TL: #0/0 Sampling:  0 s", 76, 137, 1),
    ("FPS", 96, 137, 1),
    ("AF: 0 lux DF=0 PDAFRes=0 canStart=0 oneSh=0", 116, 118, 246),
]

# The frame period the exposure loop last sent: the sensor's 2000-line
# frames of 480-tick lines at 24 MHz, or, before its first update reaches
# the overlay, none (0: the loop has sent nothing yet).
PERIODS = (2000 * 480 / 24e6, 0)


def fps_text(p):
    """The frame-rate line at period p s: the rate (a hundred times the
    frames per second) with its last digit dropped and a point before the
    new last one."""
    t = "FPS: Fr:%d ms = %6d fps" % (int(p * 1000 + 0.5), int(100 / p + 0.5) if p > 0 else -1)
    t = list(t)
    t[-5], t[-6] = t[-6], "."
    return "".join(t)


GLYPH = re.compile(r"\{'((?:\\.|[^'])+)', (\d+), (\d+), ((?:\"[^\"]*\"\s*)+)\}")


def read_font(path):
    font = {}
    for m in GLYPH.finditer(open(path).read()):
        c = m.group(1).encode().decode("unicode_escape")
        w, h = int(m.group(2)), int(m.group(3))
        bitmap = "".join(re.findall(r'"([^"]*)"', m.group(4)))
        assert len(bitmap) == w * h, c
        font[c] = (w, h, bitmap)
    return font


def render(font, text, x, y, ink, background, k, picture, cells):
    """Draw one line as the firmware does; note each glyph cell's place."""
    glyphs = [font.get(c, font[" "]) for c in text]
    tw = sum((w + 1) * k for w, _, _ in glyphs)
    m = max(h for _, h, _ in glyphs)
    # The box, its corners rounded out to even pixels.
    x0, y0 = max(x - 2, 0) & ~1, max(y - (m + 1) * k, 0) & ~1
    x1, y1 = min(W, x - 2 + tw + 4), min(H, y - (m + 1) * k + (m + 2) * k)
    x1, y1 = min(W, x1 + (x1 & 1)), min(H, y1 + (y1 & 1))
    cv2.rectangle(picture, (x0, y0), (x1 - 1, y1 - 1), int(background), thickness=-1)
    pen, base = x, y & ~1
    for w, h, bitmap in glyphs:
        if pen + w >= W:
            break
        for r in range(h):
            top = base + (r - h) * k
            for q in range(w):
                left = pen + q * k
                on = bitmap[r * w + q] == "#"
                if on:
                    cv2.rectangle(picture, (left, top), (left + k - 1, top + k - 1), int(ink), thickness=-1)
                cells.append((left, top, k))
        pen += (w + 1) * k


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 1
    font = read_font(sys.argv[1])
    if len(font) != 87:
        print(f"the font table holds {len(font)} glyphs, not 87: WRONG")
        return 1
    renderings = []
    for period in PERIODS:
        expected = np.zeros((H, W), np.uint8)
        cells = []
        for text, y, ink, background in LINES:
            render(font, fps_text(period) if text == "FPS" else text, 20, y, ink, background, SCALE, expected, cells)
        mask = np.zeros((H, W), bool)
        for left, top, k in cells:
            mask[top:top + k, left:left + k] = True
        renderings.append((expected, mask))
    pictures = sorted(glob.glob(os.path.join(sys.argv[2], "frame-*-pool137.bin")))
    failed = 0
    for path in pictures:
        luma = np.fromfile(path, np.uint8)[: W * H].reshape(H, W)
        counts = [(int(np.count_nonzero((luma != e) & m)), int(m.sum())) for e, m in renderings]
        wrong, cells = min(counts)
        print(f"{os.path.basename(path)}: {cells} glyph-cell pixels, {wrong} differ"
              + (": WRONG" if wrong else ""))
        failed += wrong != 0
    print(f"{len(pictures)} picture(s), {failed} failed")
    return 0 if pictures and not failed else 1


if __name__ == "__main__":
    sys.exit(main())
