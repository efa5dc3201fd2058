// The stabilisation maths that other filters use alone: quaternion
// products, the rotation matrix of an orientation, 3 x 3 products and the
// simple panning detector over a ring of ten frames. Plain functions; the
// caller keeps every ring.
#pragma once
#include <stdint.h>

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
