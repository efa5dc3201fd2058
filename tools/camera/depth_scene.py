#!/usr/bin/python3
"""Renders a synthetic structured-light scene of known geometry as the
depth preset reads it, with the calibration record that matches it.

The scene, in the reference camera's pixel grid (640 x 480; the depth
block model takes its inputs as rectified, so the tool renders them so):
  columns   0-199  a fronto-parallel plane at 520 mm
  columns 200-419  a plane tilted about the vertical axis, 500 mm at its
                   left edge to 700 mm at its right (1/Z linear in x)
  columns 420-639  a step: 460 mm above row 240, 660 mm from row 240 on
The reference is the projector's dot pattern (a blurred random texture);
the image sees it shifted by the canonical disparity D = f*B/(p*Z):
image(x, y) = reference(x + D, y). A second image and calibration put the
projector at the same 30 mm but ROLL degrees off the image's x axis
(B*(cos, sin, 0)): that camera's image is the scene's rectified image
turned by ROLL about its centre (rectified = R(-ROLL) * centred camera
pixel), which the block must undo with the calibration's homography. f = 1.85 mm, B = 30 mm and p =
0.00375 mm (the 3 um infrared pixel at the preset's 0.8 scale) come from
the calibration record written alongside.

Writes into the output folder: image.u16, reference.u16 (10-bit samples
in 16-bit words, row-major, no padding), truth.f32 (Z in mm, 0 on region
borders), stereobm.f32 (Z from OpenCV's StereoBM on the same inputs, 0
where it has none), calibration.bin (the host's 13,128-byte record),
image_rolled.u16 and calibration_rolled.bin (the rolled projector's; the
same reference and truth) and depth_scene.inc (the scene's constants for
the board test, with OpenCV's stereoRectify homography of the rolled
pair)."""
import os
import struct
import sys

import cv2
import numpy as np

W, H = 640, 480
F, B, P_IR, SCALE = 1.85, 30.0, 0.003, 0.8
P = P_IR / SCALE
FB_P = F * B / P
Z_FRONT, Z_TILT0, Z_TILT1, Z_NEAR, Z_FAR = 520.0, 500.0, 700.0, 460.0, 660.0
COL_TILT, COL_STEP, ROW_STEP = 200, 420, 240
PLANE = 600.0
ROLL = 1.0

# The host record's layout (bytes).
REC = 13128
PATTERN_CAM, CAM_A, CAM_A_POSE, CAM4_T, PLANE_AT, PAD_L, PAD_R, CAM_B = (0x18, 0x10C0, 0x2168, 0x21C8, 0x21E0,
                                                                        0x2200, 0x2202, 0x2228)
PROJ_R, PROJ_T = 0x32D0, 0x3318
I_PITCH, I_FOCAL, I_CX, I_CY, I_UND, I_DIST, I_W, I_H = 0x0, 0x8, 0x10, 0x18, 0x20, 0x820, 0x10A0, 0x10A2


def depth_map():
    x = np.arange(W)[None, :].repeat(H, 0).astype(float)
    y = np.arange(H)[:, None].repeat(W, 1).astype(float)
    return depth_at(x, y)


def depth_at(x, y):
    z = np.full(x.shape, Z_FRONT)
    tilt = (x >= COL_TILT) & (x < COL_STEP)
    inv = 1 / Z_TILT0 + (x - COL_TILT) / (COL_STEP - COL_TILT) * (1 / Z_TILT1 - 1 / Z_TILT0)
    z[tilt] = 1 / inv[tilt]
    step = x >= COL_STEP
    z[step & (y < ROW_STEP)] = Z_NEAR
    z[step & (y >= ROW_STEP)] = Z_FAR
    return z


def render(z, rng):
    wide = W + 64
    noise = rng.uniform(0, 1, (H, wide))
    tex = cv2.GaussianBlur(noise, (0, 0), 1.0)
    tex = (tex - tex.min()) / (tex.max() - tex.min())
    reference = np.round(64 + tex * 900).astype(np.uint16)
    d = FB_P / z
    xs = np.arange(W)[None, :] + d
    x0 = np.floor(xs).astype(int)
    a = xs - x0
    rows = np.arange(H)[:, None].repeat(W, 1)
    ref = reference.astype(float)
    x0c, x1c = np.clip(x0, 0, wide - 1), np.clip(x0 + 1, 0, wide - 1)
    image = (1 - a) * ref[rows, x0c] + a * ref[rows, x1c]
    return np.round(image).astype(np.uint16), reference[:, :W].copy(), reference


def render_rolled(reference_wide):
    # Camera pixel s -> rectified point r = R(-ROLL) (s - c) + c, c the
    # centre (W/2, H/2); there the image is the reference D(r) further on.
    t = np.radians(ROLL)
    sx = np.arange(W)[None, :].repeat(H, 0) - W / 2
    sy = np.arange(H)[:, None].repeat(W, 1) - H / 2
    rx = np.cos(t) * sx + np.sin(t) * sy + W / 2
    ry = -np.sin(t) * sx + np.cos(t) * sy + H / 2
    u = rx + FB_P / depth_at(rx, ry)
    ref = reference_wide.astype(float)
    u0, v0 = np.floor(u).astype(int), np.floor(ry).astype(int)
    a, b = u - u0, ry - v0
    uc0, uc1 = np.clip(u0, 0, ref.shape[1] - 1), np.clip(u0 + 1, 0, ref.shape[1] - 1)
    vc0, vc1 = np.clip(v0, 0, H - 1), np.clip(v0 + 1, 0, H - 1)
    image = ((1 - b) * ((1 - a) * ref[vc0, uc0] + a * ref[vc0, uc1]) +
             b * ((1 - a) * ref[vc1, uc0] + a * ref[vc1, uc1]))
    return np.round(image).astype(np.uint16)


def rectifying_homography():
    # OpenCV's rectification of the turned pair (the projector at
    # B*(cos, sin, 0) in the image camera's frame, both unrotated), as the
    # homography of centred pixels: K R1 K^-1 with the principal point 0.
    t = np.radians(ROLL)
    K = np.array([[FB_P / B, 0, 0], [0, FB_P / B, 0], [0, 0, 1.0]])
    T = -B * np.array([np.cos(t), np.sin(t), 0.0])
    R1 = cv2.stereoRectify(K, np.zeros(5), K, np.zeros(5), (W, H), np.eye(3), T, alpha=-1)[0]
    h = K @ R1 @ np.linalg.inv(K)
    return h / h[2, 2]


def truth_with_borders(z):
    t = z.copy()
    t[:, COL_TILT - 1:COL_TILT + 1] = 0
    t[:, COL_STEP - 1:COL_STEP + 1] = 0
    t[ROW_STEP - 1:ROW_STEP + 1, COL_STEP:] = 0
    return t


def stereobm(image, reference_wide):
    # StereoBM matches left(x) with right(x - d); flipped, the image is the
    # left view of the reference.
    left = np.ascontiguousarray(np.fliplr(image >> 2).astype(np.uint8))
    right = np.ascontiguousarray(np.fliplr(reference_wide[:, :W] >> 2).astype(np.uint8))
    bm = cv2.StereoBM_create(numDisparities=48, blockSize=7)
    bm.setUniquenessRatio(0)
    bm.setTextureThreshold(0)
    bm.setSpeckleWindowSize(0)
    disp = np.fliplr(bm.compute(left, right).astype(np.float64) / 16)
    z = np.where(disp > 0, FB_P / np.where(disp > 0, disp, 1), 0)
    return z


def put(rec, at, fmt, *v):
    struct.pack_into('<' + fmt, rec, at, *v)


def intrinsics(rec, at, pitch, f, cx, cy, w, h):
    put(rec, at + I_PITCH, 'd', pitch)
    put(rec, at + I_FOCAL, 'd', f)
    put(rec, at + I_CX, 'd', cx)
    put(rec, at + I_CY, 'd', cy)
    for i in range(256):  # no distortion: identity tables over 0..2.4 mm
        r = 2.4 * i / 255
        put(rec, at + I_UND + 8 * i, 'd', r)
        put(rec, at + I_DIST + 8 * i, 'd', r)
    put(rec, at + I_W, 'H', w)
    put(rec, at + I_H, 'H', h)


def calibration(roll=0.0):
    rec = bytearray(REC)
    intrinsics(rec, CAM_B, P_IR, F, W * P_IR / 2, H * P_IR / 2, W, H)
    intrinsics(rec, PATTERN_CAM, P_IR, F, W * P_IR / 2, H * P_IR / 2, W, H)
    intrinsics(rec, CAM_A, 0.0014, 4.2, 2.0, 1.5, 2880, 2160)
    for i in range(9):
        put(rec, CAM_A_POSE + 8 * i, 'd', 1.0 if i % 4 == 0 else 0.0)
        put(rec, PROJ_R + 8 * i, 'd', 1.0 if i % 4 == 0 else 0.0)
    put(rec, PLANE_AT, 'd', PLANE)
    put(rec, PLANE_AT + 24, 'd', 1.0)
    put(rec, PAD_L, 'H', 20)
    put(rec, PAD_R, 'H', 24)
    t = np.radians(roll)
    for at in (PROJ_T, CAM4_T):
        put(rec, at, 'd', B * np.cos(t))
        put(rec, at + 8, 'd', B * np.sin(t))
    return bytes(rec)


def main(out):
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20270101)
    z = depth_map()
    image, reference, reference_wide = render(z, rng)
    truth = truth_with_borders(z)
    bm = stereobm(image, reference_wide)
    image.astype('<u2').tofile(os.path.join(out, 'image.u16'))
    reference.astype('<u2').tofile(os.path.join(out, 'reference.u16'))
    truth.astype('<f4').tofile(os.path.join(out, 'truth.f32'))
    bm.astype('<f4').tofile(os.path.join(out, 'stereobm.f32'))
    with open(os.path.join(out, 'calibration.bin'), 'wb') as f:
        f.write(calibration())
    render_rolled(reference_wide).astype('<u2').tofile(os.path.join(out, 'image_rolled.u16'))
    with open(os.path.join(out, 'calibration_rolled.bin'), 'wb') as f:
        f.write(calibration(ROLL))
    with open(os.path.join(out, 'depth_scene.inc'), 'w') as f:
        f.write('// Generated by tools/camera/depth_scene.py.\n')
        f.write('constexpr const char* kSceneDir = "%s";\n' % os.path.abspath(out))
        f.write('constexpr unsigned kSceneWidth = %d, kSceneHeight = %d;\n' % (W, H))
        f.write('constexpr unsigned kColTilt = %d, kColStep = %d, kRowStep = %d;\n' % (COL_TILT, COL_STEP, ROW_STEP))
        f.write('constexpr double kFocal = %r, kBaseline = %r, kPitch = %r;\n' % (F, B, P))
        f.write('constexpr double kRollDegrees = %r;\n' % ROLL)
        f.write('constexpr double kRectifyH0[9] = {%s};  // OpenCV stereoRectify\n' %
                ', '.join(repr(float(v)) for v in rectifying_homography().ravel()))


if __name__ == '__main__':
    main(sys.argv[1])
