// The stabilisation maths that other filters use alone: quaternion
// products, the rotation matrix of an orientation, 3 x 3 products and the
// simple panning detector over a ring of ten frames. Plain functions; the
// caller keeps every ring.
#pragma once
#include <stdint.h>

#include <array>

struct _sQuaternion {
    double w, x, y, z;
};

// A gravity or direction vector as the motion samples carry it.
struct _sVector3d {
    float x, y, z;
};

inline constexpr uint32_t kPanningFrames = 10;

struct _sPanningRingBuffer {
    struct {
        float x, y;
    } entry[kPanningFrames];
    uint32_t writeIndex;  // 0 to 9; the caller advances it
    int32_t fill;         // 0 to 10
};

_sQuaternion GVSMultiplyQuaternions(const _sQuaternion* a, const _sQuaternion* b);
// conj(b) x a: the rotation from b to a in b's frame.
_sQuaternion GVSMultiplyByInverseOfQuaternion(const _sQuaternion* a, const _sQuaternion* b);
// q0 turned towards q1 by `fraction` of the angle between them along the
// shorter arc, normalised. A limit above the relative rotation's |cos|
// keeps the fraction within 0..1; a limit of 0 never caps.
_sQuaternion GVSInterpolateQuaternionsByAngle(const _sQuaternion* q0, const _sQuaternion* q1, float fraction,
                                              double limit);
// The transpose of the rotation matrix of q, row-major.
float* GVSRotationMatrixFromQuaternion(float m[9], const _sQuaternion* q);
// out = a . b; out must not be a or b.
void GVSMatrix3x3Multiply(const float* a, const float* b, float* out);
// true once ten frames all moved one way by at least the threshold (pixels)
// on either axis. A write index past the ring is taken modulo 10.
bool GVSDetectPanningSimple(_sPanningRingBuffer* ring, const _sQuaternion* previous, const _sQuaternion* current,
                            float focal, float threshold);

// (first, second, third) Euler angles, radians; past |t| 0.499 the
// singular branch.
std::array<double, 3> QuaternionToEulerAngle(_sQuaternion q);
_sQuaternion* GVSInitializeQuaternion(_sQuaternion* q);
// The last column of GVSRotationMatrixFromQuaternion's matrix.
void GVSRotationMatrixFromQuaternionReduced(float v[3], const _sQuaternion* q);
// q turned by `rate` (rad/s) for dt seconds.
void GVSUpdateQuaternionFromRotationRate(const float rate[3], _sQuaternion* q, double dt);
// q's axis turned by the row-major matrix m.
_sQuaternion GVSAlignQuaternion(const _sQuaternion* q, const double m[9]);
// Rz . Ry . Rx of three angles in degrees; returns m[8].
double RotationMatrixFromAngles(double m[9], float a1, float a2, float a3);

// Rings of 256 orientation and lens-shift samples (times in seconds); the
// writer stores at the index and advances it.
inline constexpr uint32_t kGvsRingSlots = 256;
struct _sMotionDataContext {
    uint32_t writeIndex;
    double time[kGvsRingSlots];
    _sQuaternion quat[kGvsRingSlots];
    uint8_t found;
};
struct _sPosition {
    float x, y;
};
struct _sHallDataContext {
    uint32_t writeIndex;
    double time[kGvsRingSlots];
    _sPosition shift[kGvsRingSlots];
};
// The orientation at t: the closest sample within 1 s, interpolated
// between its neighbours when both lie within 11 ms; else the identity
// with `found` 0.
_sQuaternion GVSComputeQuaternionForTimeStamp(_sMotionDataContext* ctx, double t, _sQuaternion* out);
// The same search for lens shifts, with 2 ms as the neighbours' reach.
void GVSComputeLensMovementForTimeStamp(const _sHallDataContext* ctx, double t, _sPosition* out);

// A rectangle of input pixels.
struct _sGvsRect {
    int32_t x, y, width, height;
};
// Shrinks the transform m (output pixel to input position) towards pure
// zoom until the four corners inset by the margins map inside `valid`;
// 0 with the blend in lambdaOut (1: m unchanged), -1 (m untouched) when no
// blend in 0..1 does.
int32_t GVSFindBestPerspectiveTransform(float* m, int32_t width, int32_t height, int32_t mx, int32_t my,
                                        const _sGvsRect* valid, bool forceAffine, float zoom, float* lambdaOut);
