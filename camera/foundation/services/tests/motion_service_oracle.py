#!/usr/bin/python3
"""numpy's values for camera/foundation/services/tests/motion_lens_services_test.cpp: the
orientation between two motion samples (spherical interpolation), the
gravity between them, and the homography of a relative rotation, printed
as C++ initialisers."""
import numpy as np


def axis_angle(axis, angle):
    a = np.asarray(axis, dtype=np.float64)
    a = a / np.linalg.norm(a)
    return np.concatenate(([np.cos(angle / 2)], np.sin(angle / 2) * a))


def slerp(q0, q1, f):
    c = float(np.dot(q0, q1))
    if c < 0:
        q1, c = -q1, -c
    th = np.arccos(min(c, 1.0))
    q = (np.sin((1 - f) * th) * q0 + np.sin(f * th) * q1) / np.sin(th)
    return q / np.linalg.norm(q)


def mul(a, b):
    w1, x1, y1, z1 = a
    w2, x2, y2, z2 = b
    return np.array([w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2, w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2,
                     w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2, w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2])


def inverse_times(a, b):
    """conj(b) . a, normalised."""
    q = mul(np.array([b[0], -b[1], -b[2], -b[3]]), a)
    return q / np.linalg.norm(q)


def rotation(q):
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)],
                     [2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)],
                     [2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)]])


def homography(q, f, cx, cy):
    P = np.array([[0, -1, 0], [-1, 0, 0], [0, 0, -1]], dtype=np.float64)
    R = P @ rotation(q) @ P
    K = np.array([[f, 0, cx], [0, f, cy], [0, 0, 1]])
    Ki = np.array([[1 / f, 0, -cx / f], [0, 1 / f, -cy / f], [0, 0, 1]])
    H = K @ (R @ Ki)
    if H[2, 2] > 0.0001:
        H = H / H[2, 2]
    return H.flatten()


def c(v):
    return ", ".join("%.9g" % x for x in v)


Q0 = axis_angle([1, 2, 3], 0.2)
Q1 = axis_angle([0, 1, 0], 0.5)
print("// Q0 = 0.2 rad about (1, 2, 3), Q1 = 0.5 rad about y")
print("const double kQ0[4] = {%s};" % c(Q0))
print("const double kQ1[4] = {%s};" % c(Q1))
print("// a quarter of the way (time 2250 between 2000 and 3000)")
print("const double kQuarter[4] = {%s};" % c(slerp(Q0, Q1, 0.25)))
G0, G1 = np.array([0.0, -9.8, 0.5]), np.array([1.0, -9.0, -0.5])
print("const float kGravityQuarter[3] = {%s};" % c(G0 + (G1 - G0) * 0.25))
D = inverse_times(Q0, Q1)
print("// the homography of conj(Q1) . Q0 at f 1000, centre (960, 540)")
print("const float kH[9] = {%s};" % c(homography(D, 1000.0, 960.0, 540.0)))
