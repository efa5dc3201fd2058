#!/usr/bin/env python3
"""Mean luma and chroma of an NV12 picture dump, and whether it is grey.

usage: nv12_neutral.py FILE WIDTH HEIGHT [TOLERANCE]

Prints "Y y Cb b Cr r"; exits 1 when either chroma mean lies more than
TOLERANCE (default 4) codes from 128, the grey of an 8-bit picture."""
import sys

import numpy as np


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    tolerance = float(sys.argv[4]) if len(sys.argv) > 4 else 4.0
    data = np.fromfile(path, np.uint8)
    if data.size < width * height * 3 // 2:
        print(f"{path}: {data.size} bytes, not a {width}x{height} NV12 picture")
        return 1
    luma = data[:width * height].reshape(height, width).astype(np.float64)
    chroma = data[width * height:width * height * 3 // 2].reshape(height // 2, width // 2, 2).astype(np.float64)
    cb, cr = chroma[..., 0].mean(), chroma[..., 1].mean()
    print(f"Y {luma.mean():.1f} Cb {cb:.1f} Cr {cr:.1f}")
    return 0 if abs(cb - 128) <= tolerance and abs(cr - 128) <= tolerance else 1


if __name__ == "__main__":
    sys.exit(main())
