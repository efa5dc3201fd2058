#!/usr/bin/python3
"""Reference vectors for the depth engine's camera model: plane transfers
checked against OpenCV's pinhole projection, epipolar pairs, numpy's
interpolation of the radial correction tables and distorted transfers,
and the distorted transfer by OpenCV's undistortPoints and projectPoints.
Writes a C++ include of plain initialisers."""
import sys

import cv2
import numpy as np

rng = np.random.default_rng(20270101)


def rot(rvec):
    return cv2.Rodrigues(np.array(rvec, dtype=np.float64))[0]


def cam(f, cx, cy, p, t, r):
    return dict(f=f, cx=cx, cy=cy, p=p, t=np.array(t, float), R=np.array(r, float))


def cv_project(c, X):
    """Pinhole pixels of common-frame points X (N x 3) by OpenCV."""
    K = np.array([[c['f'] / c['p'], 0, c['cx'] / c['p']], [0, c['f'] / c['p'], c['cy'] / c['p']], [0, 0, 1]])
    rvec = cv2.Rodrigues(c['R'].T)[0]
    tvec = -c['R'].T @ c['t']
    pts, _ = cv2.projectPoints(X.reshape(-1, 1, 3), rvec, tvec, K, None)
    return pts.reshape(-1, 2)


def fmt(v):
    return repr(float(v))


def arr(vals):
    return '{' + ', '.join(fmt(v) for v in vals) + '}'


def cam_init(c):
    return '{%s, %s, %s, %s, %s, %s}' % (fmt(c['f']), fmt(c['cx']), fmt(c['cy']), fmt(c['p']), arr(c['t']),
                                         arr(c['R'].reshape(-1)))


out = []
# Stereo-like pairs: a 640 x 480 infrared camera and a partner 25-60 mm away.
cases = [
    (cam(1.9, 0.62, 0.47, 0.003, [0, 0, 0], np.eye(3)),
     cam(2.1, 0.95, 0.70, 0.0045, [40.0, 1.5, -0.8], rot([0.01, -0.02, 0.005])), [0, 0, 1], 600.0),
    (cam(3.6, 1.9, 1.45, 0.0028, [2.0, -1.0, 0.5], rot([0.002, 0.01, -0.003])),
     cam(3.3, 2.1, 1.6, 0.0030, [-25.0, 0.3, 1.2], rot([-0.03, 0.015, 0.02])), [0.05, -0.02, 0.998], 1200.0),
    (cam(1.2, 0.33, 0.25, 0.0014, [0, 0, 0], rot([0.0, 0.0, 1.5707963])),
     cam(1.25, 0.30, 0.22, 0.0014, [60.0, -4.0, 2.0], rot([0.0, 0.04, 1.56])), [0, 0, 1], 300.0),
]
out.append('struct sGeoCam { double f, cx, cy, p, t[3], R[9]; };')
out.append('struct sPlaneCase { sGeoCam src, dst; double n[3], D; double srcPx[8][2], dstPx[8][2];')
out.append('  double x1[8][2], x2[8][2]; };')
out.append('const sPlaneCase kPlaneCases[] = {')
for src, dst, n, D in cases:
    n = np.array(n, float)
    n = n / np.linalg.norm(n) if abs(np.linalg.norm(n) - 1) > 1e-12 else n
    # Points on the plane n.X = D seen by both cameras.
    X = []
    while len(X) < 8:
        uv = rng.uniform(-0.25, 0.25, 2)
        ray = src['R'] @ np.array([uv[0], uv[1], 1.0])
        lam = (D - n @ src['t']) / (n @ ray)
        X.append(src['t'] + lam * ray)
    X = np.array(X)
    sp, dp = cv_project(src, X), cv_project(dst, X)
    # Free points at 300-3000 mm for the epipolar check.
    Y = np.array([src['t'] + src['R'] @ np.array([*rng.uniform(-0.3, 0.3, 2), 1.0]) * rng.uniform(300, 3000)
                  for _ in range(8)])
    x1, x2 = cv_project(src, Y), cv_project(dst, Y)
    out.append('  {%s, %s, %s, %s,' % (cam_init(src), cam_init(dst), arr(n), fmt(D)))
    out.append('   {%s}, {%s},' % (', '.join(arr(p) for p in sp), ', '.join(arr(p) for p in dp)))
    out.append('   {%s}, {%s}},' % (', '.join(arr(p) for p in x1), ', '.join(arr(p) for p in x2)))
out.append('};')

# A radial distortion table: 256 undistorted radii (mm) and their barrel
# distortion; the correction tables interpolate it as numpy does.
A = np.linspace(0.0, 2.4, 256)
B = A * (1 - 0.045 * A ** 2 + 0.004 * A ** 4)
out.append('const double kUndistorted[256] = %s;' % arr(A))
out.append('const double kDistorted[256] = %s;' % arr(B))


def lut(N, fracBits, pitch, scaleBits, useB, fineBits, coarseBits, top):
    rmax = B[-1] if useB else A[-1]
    last = 2 ** fracBits * (N - 2 ** coarseBits * (2 ** fineBits - 1) - 1)
    top = top if top else last
    w = rmax / pitch
    scale = np.floor(top / w ** 2 * 2 ** scaleBits)
    c = scale * 2.0 ** -scaleBits
    ks = list(range(0, 2 ** (fracBits + coarseBits) - 1, 2 ** (fracBits - fineBits)))
    ks += list(range(2 ** (fracBits + coarseBits), int(last) + 1, 2 ** fracBits))
    assert len(ks) == N
    r = np.sqrt(np.array(ks, float) / c) * pitch
    rc = np.minimum(r, rmax)
    xs, ys = (B, A) if useB else (A, B)
    mapped = np.interp(rc, xs, ys)
    with np.errstate(invalid='ignore', divide='ignore'):
        e = np.where(r > 2.0 ** -52, mapped / rc, 1.0) - 1.0
    return np.clip(e, -0.7, 0.7), scale


out.append('struct sLutCase { unsigned N, fracBits; double pitch; unsigned scaleBits; bool useB;')
out.append('  int fineBits, coarseBits, top; double scale; double entries[316]; };')
out.append('const sLutCase kLutCases[] = {')
for args in [(316, 12, 0.003, 10, True, 4, 2, 1040384), (64, 14, 0.003, 11, True, 1, 1, 0),
             (64, 14, 0.003, 11, False, 1, 1, 0), (76, 14, 0.006, 10, True, 2, 2, 0),
             (76, 14, 0.006, 10, False, 2, 2, 0)]:
    e, scale = lut(*args)
    N, fb, p, sb, ub, fi, co, top = args
    out.append('  {%d, %d, %s, %d, %s, %d, %d, %d, %s, %s},' % (N, fb, fmt(p), sb, 'true' if ub else 'false', fi, co,
                                                           top, fmt(scale), arr(e)))
out.append('};')

# A transfer through a plane with the distortion table on both cameras:
# undistort by interpolation, intersect, project, distort (numpy).
src, dst, n, D = cases[0]
src = dict(src, f=1.9)


def undistort(u, v):
    r = np.hypot(u, v)
    s = 1.0 if r == 0 else np.interp(r, B, A) / r
    return u * s, v * s


def distort(u, v):
    r = np.hypot(u, v)
    s = 1.0 if r == 0 else np.interp(r, A, B) / r
    return u * s, v * s


pairs = []
for x, y in [(320.0, 240.0), (10.0, 12.0), (600.0, 400.0), (123.5, 456.25), (206.66, 240.0)]:
    u, v = src['p'] * x - src['cx'], src['p'] * y - src['cy']
    u, v = undistort(u, v)
    ray = src['R'] @ np.array([u / src['f'], v / src['f'], 1.0])
    n_ = np.array(n, float)
    lam = (D - n_ @ src['t']) / (n_ @ ray)
    X = src['t'] + lam * ray
    Xc = dst['R'].T @ (X - dst['t'])
    ud, vd = distort(dst['f'] * Xc[0] / Xc[2], dst['f'] * Xc[1] / Xc[2])
    pairs.append((x, y, (dst['cx'] + ud) / dst['p'], (dst['cy'] + vd) / dst['p']))
out.append('const double kDistortedTransfer[5][4] = {%s};' % ', '.join(arr(p) for p in pairs))


# The same transfer by OpenCV's own distortion model: the table is the
# polynomial r_d = r_u (1 - 0.045 r_u^2 + 0.004 r_u^4) in mm, so in
# normalised radii k1 = -0.045 f^2 and k2 = 0.004 f^4; undistortPoints
# (iterated to convergence) and projectPoints with those coefficients.
def cv_camera(c):
    K = np.array([[c['f'] / c['p'], 0, c['cx'] / c['p']], [0, c['f'] / c['p'], c['cy'] / c['p']], [0, 0, 1]])
    return K, np.array([-0.045 * c['f'] ** 2, 0.004 * c['f'] ** 4, 0, 0, 0])


Ks, ds = cv_camera(src)
Kd, dd = cv_camera(dst)
n_ = np.array(n, float)
criteria = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 200, 1e-15)
cv_pairs = []
for x, y, _, _ in pairs:
    un = cv2.undistortPointsIter(np.array([[[x, y]]], float), Ks, ds, None, None, criteria).reshape(2)
    ray = src['R'] @ np.array([un[0], un[1], 1.0])
    X = src['t'] + (D - n_ @ src['t']) / (n_ @ ray) * ray
    pt, _ = cv2.projectPoints(X.reshape(1, 1, 3), cv2.Rodrigues(dst['R'].T)[0], -dst['R'].T @ dst['t'], Kd, dd)
    cv_pairs.append((x, y, *pt.reshape(2)))
out.append('const double kDistortedTransferCv[5][4] = {%s};' % ', '.join(arr(p) for p in cv_pairs))

with open(sys.argv[1], 'w') as f:
    f.write('// Generated by depth_geometry_vectors.py; do not edit.\n')
    f.write('\n'.join(out) + '\n')
