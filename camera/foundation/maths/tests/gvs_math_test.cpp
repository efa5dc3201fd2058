// The stabilisation maths: the inverse product and its normalisation, the
// rotation matrix against a turned vector, the 3 x 3 product and the
// panning detector's ring of ten frames.
#include <math.h>

#include <gtest/gtest.h>

#include "camera/foundation/maths/gvs_math.h"

namespace camtest {
namespace {

_sQuaternion AboutY(double angle) { return {cos(angle / 2), 0, sin(angle / 2), 0}; }
_sQuaternion AboutX(double angle) { return {cos(angle / 2), sin(angle / 2), 0, 0}; }

TEST(GvsMath, InverseProductIsTheRotationBetweenAndNormalised) {
    const _sQuaternion a = AboutY(0.3), b = AboutY(0.1);
    const _sQuaternion d = GVSMultiplyByInverseOfQuaternion(&a, &b);
    EXPECT_NEAR(d.w, cos(0.1), 1e-12);
    EXPECT_NEAR(d.y, sin(0.1), 1e-12);
    EXPECT_NEAR(d.x, 0, 1e-12);
    // The scalar part is the dot product; a scaled input comes back unit.
    const _sQuaternion big{2, 0, 0, 0}, q{0.6, 0.8, 0, 0};
    const _sQuaternion r = GVSMultiplyByInverseOfQuaternion(&q, &big);
    EXPECT_NEAR(r.w, 0.6, 1e-12);
    EXPECT_NEAR(r.x, 0.8, 1e-12);
    const _sQuaternion zero{0, 0, 0, 0}, tiny{1e-9, 0, 0, 0};
    const _sQuaternion z = GVSMultiplyQuaternions(&tiny, &zero);
    EXPECT_EQ(z.w, 0.0);
    // Non-commuting product in Hamilton's order: i x j = k.
    const _sQuaternion i{0, 1, 0, 0}, j{0, 0, 1, 0};
    const _sQuaternion k = GVSMultiplyQuaternions(&i, &j);
    EXPECT_NEAR(k.z, 1.0, 1e-12);
    const _sQuaternion mk = GVSMultiplyQuaternions(&j, &i);
    EXPECT_NEAR(mk.z, -1.0, 1e-12);
}

TEST(GvsMath, RotationMatrixIsTheTransposeAndMultipliesRowByColumn) {
    const _sQuaternion q = {cos(0.25), 0, 0, sin(0.25)};  // 0.5 rad about z
    float m[9];
    EXPECT_EQ(GVSRotationMatrixFromQuaternion(m, &q), m);
    EXPECT_NEAR(m[0], cos(0.5), 1e-6);
    EXPECT_NEAR(m[1], sin(0.5), 1e-6);  // transposed: +sin above the diagonal
    EXPECT_NEAR(m[3], -sin(0.5), 1e-6);
    EXPECT_NEAR(m[8], 1.0, 1e-6);
    float p[9];
    GVSMatrix3x3Multiply(m, m, p);  // twice the turn
    EXPECT_NEAR(p[0], cos(1.0), 1e-6);
    EXPECT_NEAR(p[1], sin(1.0), 1e-6);
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    float c[9];
    GVSMatrix3x3Multiply(a, b, c);
    const float want[9] = {30, 24, 18, 84, 69, 54, 138, 114, 90};
    for (int n = 0; n < 9; ++n) EXPECT_EQ(c[n], want[n]) << n;
}

// Ten frames of the same turn step; the caller advances the ring.
int Pans(_sQuaternion (*about)(double), const double* steps, int n, float threshold, bool* last) {
    _sPanningRingBuffer ring{};
    _sQuaternion prev = {1, 0, 0, 0};
    int first = -1;
    double angle = 0;
    for (int f = 0; f < n; ++f) {
        angle += steps[f];
        const _sQuaternion cur = about(angle);
        *last = GVSDetectPanningSimple(&ring, &prev, &cur, 1000.0f, threshold);
        if (*last && first < 0) first = f;
        ring.writeIndex = (ring.writeIndex + 1) % kPanningFrames;
        prev = cur;
    }
    EXPECT_EQ(ring.fill, n < 10 ? n : 10);
    return first;
}

TEST(GvsMath, PanningNeedsTenFramesOneWayPastTheThreshold) {
    double steady[12], wobble[12];
    for (int f = 0; f < 12; ++f) {
        steady[f] = 0.01;  // 10 px a frame at focal 1000
        wobble[f] = f % 2 ? 0.01 : -0.01;
    }
    bool last = false;
    EXPECT_EQ(Pans(AboutY, steady, 12, 5.0f, &last), 9);  // false for the first nine
    EXPECT_TRUE(last);
    EXPECT_EQ(Pans(AboutX, steady, 12, 5.0f, &last), 9);
    EXPECT_EQ(Pans(AboutY, steady, 12, 20.0f, &last), -1);
    EXPECT_EQ(Pans(AboutY, wobble, 12, 1.0f, &last), -1);
    EXPECT_EQ(Pans(AboutY, wobble, 12, 0.0f, &last), 9);  // the still axis: 0 counts as positive
    EXPECT_EQ(Pans(AboutY, steady, 9, 0.0f, &last), -1);
    double back[12];
    for (double& s : back) s = -0.01;
    EXPECT_EQ(Pans(AboutY, back, 12, 5.0f, &last), 9);
    // One frame against the others breaks the run until it leaves the ring.
    double once[22];
    for (int f = 0; f < 22; ++f) once[f] = f == 12 ? -0.01 : 0.01;
    _sPanningRingBuffer ring{};
    _sQuaternion prev = {1, 0, 0, 0};
    double angle = 0;
    int falses = 0;
    for (int f = 0; f < 22; ++f) {
        angle += once[f];
        const _sQuaternion cur = AboutY(angle);
        falses += GVSDetectPanningSimple(&ring, &prev, &cur, 1000.0f, 5.0f) ? 0 : 1;
        ring.writeIndex = (ring.writeIndex + 1) % kPanningFrames;
        prev = cur;
    }
    EXPECT_EQ(falses, 9 + 10);
}

}  // namespace
}  // namespace camtest
