"""The warp block against numpy and OpenCV: a perspective warp of four
weighted corners (kind 1, one strip) over a smooth grey picture. numpy
computes the core's grid points (each point the bilinear blend of the
corners' x, y and weight, x and y over the weight, in 1/16 pixel) and
every point must agree within 1/16 pixel; the picture the block resamples
must match OpenCV's remap (bilinear, edges replicated) through the same
points, interpolated bilinearly within each 32-pixel tile, within 2
codes of a picture's 8-bit scale."""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

CHECKS, FAILS = [], []


def check(name, ok, detail=""):
    CHECKS.append(name)
    print(f"{name}: {'ok' if ok else 'WRONG'} {detail}")
    if not ok:
        FAILS.append(name)


def run(tool, tmp, nx, ny, corners, w, h):
    """corners: (x, y, weight) in pixels of top-left, top-right,
    bottom-left, bottom-right, as the producer writes them (x w, y w)."""
    words = [1 | nx << 16 | ny << 24, nx | ny << 8]
    for x, y, wt in corners:
        words += [int(round(x * wt * 16)) & 0xFFFFFFFF, int(round(y * wt * 16)) & 0xFFFFFFFF,
                  int(round((wt - 1) * 65536)) & 0xFFFFFFFF]
    yy, xx = np.mgrid[0:h, 0:w]
    # Codes at a picture's 8-bit scale: OpenCV's remap steps its
    # positions in 1/32 pixel, which a steeper picture would show.
    picture = (128 + 100 * np.sin(xx / 9.0) * np.cos(yy / 7.0)).astype(np.uint16)
    cmd, pic, out = (os.path.join(tmp, n) for n in ("cmd.bin", "pic.bin", "out.bin"))
    np.array(words, "<u4").tofile(cmd)
    picture.astype("<u2").tofile(pic)
    ow, oh = 32 * nx, 32 * ny
    r = subprocess.run([tool, cmd, pic, str(w), str(h), str(ow), str(oh), out], capture_output=True, text=True)
    name = f"{nx} x {ny} tiles, corners {corners}"
    if r.returncode:
        check(name, False, r.stderr.strip())
        return
    grid = np.fromfile(out, "<i4")
    cols, rows = grid[0], grid[1]
    pts = grid[2:].reshape(rows, cols, 2).astype(np.float64)
    # numpy's core: the corners' 12.4 words blended, divided by the weight.
    c = np.array([[round(x * wt * 16), round(y * wt * 16), (wt - 1) * 65536] for x, y, wt in corners])
    v, u = np.mgrid[0:rows, 0:cols]
    u, v = u / nx, v / ny
    blend = ((c[0] * (1 - u)[..., None] + c[1] * u[..., None]) * (1 - v)[..., None]
             + (c[2] * (1 - u)[..., None] + c[3] * u[..., None]) * v[..., None])
    weight = 1 + blend[..., 2] / 65536
    want = np.stack([blend[..., 0] / weight, blend[..., 1] / weight], axis=-1)
    dp = float(np.abs(pts - want).max())
    check(name + ", grid points", dp <= 1.0, f"(within {dp:.2f} / 16 pixel)")
    got = np.fromfile(out + ".pic", "<u2").reshape(oh, ow).astype(np.int64)
    # Each output pixel's source: its tile's four points, bilinear.
    oy, ox = np.mgrid[0:oh, 0:ow]
    tx, ty, fu, fv = ox // 32, oy // 32, (ox % 32) / 32.0, (oy % 32) / 32.0
    p = pts / 16.0
    src = ((p[ty, tx] * (1 - fu)[..., None] + p[ty, tx + 1] * fu[..., None]) * (1 - fv)[..., None]
           + (p[ty + 1, tx] * (1 - fu)[..., None] + p[ty + 1, tx + 1] * fu[..., None]) * fv[..., None])
    cv = cv2.remap(picture.astype(np.float32), src[..., 0].astype(np.float32), src[..., 1].astype(np.float32),
                   cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    dd = int(np.abs(got - np.round(cv).astype(np.int64)).max())
    check(name + ", against OpenCV's remap", dd <= 2, f"(within {dd} codes)")


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        # The identity, a tilt with perspective, and a shrink about the middle.
        run(tool, tmp, 4, 3, [(0, 0, 1), (128, 0, 1), (0, 96, 1), (128, 96, 1)], 128, 96)
        run(tool, tmp, 4, 3, [(6, 4, 1.0), (120, 10, 1.1), (2, 90, 0.95), (126, 88, 1.05)], 128, 96)
        run(tool, tmp, 3, 2, [(16.5, 8.25, 1), (80, 8, 1), (16, 56, 1), (80.75, 56, 1)], 96, 64)
    print(f"{len(CHECKS) - len(FAILS)} passed, {len(FAILS)} failed")
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
