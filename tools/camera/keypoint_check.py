#!/usr/bin/python3
"""The keypoint sections the host got against OpenCV's corners.

For every dumped frame (frame-N-meta.bin, the host metadata, and
frame-N-pool137.bin, the picture whose luma leads) with a keypoint section
(its offset in header word 128): the keys (x, y at 244 + 8 i) must lie
within 3 pixels of a corner OpenCV's smaller-eigenvalue detector
(goodFeaturesToTrack, 5 x 5 blocks) finds on the picture's luma, for at
least the given share of them. With ROWS and ROW_SHARE, at least ROW_SHARE
of the keys must also lie within 3 pixels of a row k ROWS - 1/2 (the
texture's block edges across: a side-by-side binned picture keeps the
scene's rows, while its columns are resampled). Usage: keypoint_check.py
DIR WIDTH HEIGHT SHARE [ROWS ROW_SHARE].
"""
import glob
import os
import re
import struct
import sys

import cv2
import numpy as np
from scipy.spatial import cKDTree


def keys_of(meta):
    at = struct.unpack_from('<I', meta, 128)[0]
    if not at or at + 244 + 4096 * 8 > len(meta):
        return None
    n = struct.unpack_from('<I', meta, at + 240)[0]
    if n > 4096:
        return None
    e = np.frombuffer(meta, dtype=np.uint16, count=n * 4, offset=at + 244).reshape(n, 4)
    return e[:, :2].astype(np.float32)


def main():
    folder, width, height, share = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    rows, row_share = (int(sys.argv[5]), float(sys.argv[6])) if len(sys.argv) > 6 else (0, 0.0)
    checked, worst, worst_rows = 0, 1.0, 1.0
    for path in sorted(glob.glob(os.path.join(folder, 'frame-*-meta.bin'))):
        frame = re.search(r'frame-(\d+)-meta', path).group(1)
        picture = os.path.join(folder, 'frame-%s-pool137.bin' % frame)
        keys = keys_of(open(path, 'rb').read())
        if keys is None or not os.path.exists(picture):
            continue
        if not len(keys):
            print('frame %s: no keys' % frame)
            return 1
        luma = np.fromfile(picture, dtype=np.uint8)[:width * height].reshape(height, width)
        corners = cv2.goodFeaturesToTrack(luma, maxCorners=50000, qualityLevel=0.01, minDistance=3, blockSize=5)
        near, _ = cKDTree(corners.reshape(-1, 2)).query(keys)
        got = float(np.mean(near <= 3))
        worst = min(worst, got)
        checked += 1
        print('frame %s: %d keys, %.4f within 3 px of OpenCV\'s %d corners' % (frame, len(keys), got, len(corners)))
        if rows:
            off = (keys[:, 1] + 0.5) % rows
            on_rows = float(np.mean(np.minimum(off, rows - off) <= 3))
            worst_rows = min(worst_rows, on_rows)
            print('frame %s: %.4f of the keys within 3 px of the scene\'s block rows' % (frame, on_rows))
    if not checked:
        print('no frame with a keypoint section')
        return 1
    if worst < share:
        print('a frame had %.4f of its keys on OpenCV\'s corners, below %.4f' % (worst, share))
        return 1
    if rows and worst_rows < row_share:
        print('a frame had %.4f of its keys on the scene\'s block rows, below %.4f' % (worst_rows, row_share))
        return 1
    print('%d frames, at least %.4f of the keys on OpenCV\'s corners%s' %
          (checked, worst, ', %.4f on the block rows' % worst_rows if rows else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
