// The motion numerics at the edges the filters rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/mtq_math.h"

extern "C" const char __start___zma_log_string[];

namespace {

// Compares bytes rather than values, so it also tells -0 from 0 and notices a change in the last
// bit.
bool same_bits(MtqQuat a, MtqQuat b) { return memcmp(&a, &b, sizeof a) == 0; }

// The newest record's format text and its first argument.
std::string last_format(uint32_t* argument = nullptr) {
    // A record is its arguments followed by a header, so the word before `write` is the newest
    // header. Its top 8 bits count the arguments, and the first one lies that many words before
    // it: a one-argument record in words 0-1 leaves `write` at 2, the header at 1 and the argument
    // at 0.
    const MtqLogRing& ring = MtqBinaryLog::ring();
    if (ring.write == 0) return "";
    uint32_t header = ring.words[ring.write - 1];
    if (argument && (header >> 24) > 0) *argument = ring.words[ring.write - 1 - (header >> 24)];
    return __start___zma_log_string + (header & kMtqLogOffsetMask);
}

TEST(MotionMath, NormalizeKeepsUnitsBitForBitAndMapsZeroToIdentity) {
    MtqQuat unit = {0, 0, 0, 1};
    mtq::normalize(unit);
    EXPECT_TRUE(same_bits(unit, {0, 0, 0, 1}));
    MtqQuat zero = {0, 0, 0, 0};
    mtq::normalize(zero);
    EXPECT_TRUE(same_bits(zero, {0, 0, 0, 1}));
    MtqQuat nearly = {0, 0, 0, 1.00000001f};
    MtqQuat kept = nearly;
    mtq::normalize(kept);
    EXPECT_TRUE(same_bits(kept, nearly));
    MtqQuat two = {0, 0, 0, 2};
    mtq::normalize(two);
    EXPECT_FLOAT_EQ(two.w, 1.0f);
}

TEST(MotionMath, ComposeAppliesTheIncrementOnTheBodySide) {
    MtqQuat state = {0, 0, 0, 1};
    // A turn by pi/2 has z = w = sin(pi/4), about 0.7071; composed with the identity it must come
    // back unchanged.
    MtqQuat quarter = mtq::fromRotationVector({0, 0, float(M_PI / 2)});
    MtqQuat q = mtq::compose(quarter, state);
    EXPECT_NEAR(q.z, quarter.z, 1e-7);
    EXPECT_NEAR(q.w, quarter.w, 1e-7);
    MtqVec3 y = mtq::rotate(q, {1, 0, 0});
    EXPECT_NEAR(y.x, 0, 1e-6);
    EXPECT_NEAR(y.y, 1, 1e-6);
    EXPECT_NEAR(y.z, 0, 1e-6);
    // Body side: a quarter turn about body x after a quarter turn about z
    // turns about the reference y axis.
    MtqQuat both = mtq::compose(mtq::fromRotationVector({float(M_PI / 2), 0, 0}), q);
    // Body z goes to -y under the turn about x, and the turn about z then takes -y to reference x.
    // Composed in the other order it would end at -y, so this pins the side.
    MtqVec3 z = mtq::rotate(both, {0, 0, 1});
    EXPECT_NEAR(z.x, 1, 1e-6);
    EXPECT_NEAR(z.y, 0, 1e-6);
    // A zero vector has no axis to divide out, yet must give the exact identity.
    EXPECT_TRUE(same_bits(mtq::fromRotationVector({0, 0, 0}), {0, 0, 0, 1}));
}

TEST(MotionMath, DownAndReferenceXOfTheIdentity) {
    MtqQuat q = {0, 0, 0, 1};
    MtqVec3 d = mtq::downInDevice(q), x = mtq::referenceXInDevice(q);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.z, -1);
    EXPECT_EQ(x.x, 1);
    EXPECT_EQ(x.y, 0);
    EXPECT_EQ(x.z, 0);
    // Tilted: down in the device is the reference down seen from the body.
    MtqQuat tilt = mtq::fromRotationVector({0.5f, 0, 0});
    MtqVec3 seen = mtq::downInDevice(tilt);
    // The attitude rotates device vectors into the reference frame, so it must undo downInDevice.
    // Checking z alone is enough, since a unit vector with z = -1 has no other component.
    MtqVec3 back = mtq::rotate(tilt, seen);
    EXPECT_NEAR(back.z, -1, 1e-6);
}

TEST(MotionMath, FactorizeDiagonalAsymmetricAndSingular) {
    MtqBinaryLog::resetForTest();
    MtqUD3 ud{};
    MtqMat3 diagonal = {{0.0109f, 0, 0, 0, 0.0109f, 0, 0, 0, 0.0005f}};
    ASSERT_TRUE(mtq::factorize(ud, diagonal));
    // The first three values are the diagonal D and the last three the off-diagonal factors, which
    // a diagonal matrix leaves at 0.
    EXPECT_FLOAT_EQ(ud.v[0], 0.0109f);
    EXPECT_FLOAT_EQ(ud.v[2], 0.0005f);
    EXPECT_EQ(ud.v[3], 0);
    EXPECT_EQ(ud.v[5], 0);
    EXPECT_EQ(MtqBinaryLog::ring().write, 0u);

    // Matrices are stored column by column, so the 1 at index 3 is row 0, column 1.
    MtqMat3 asymmetric = {{1, 0, 0, 1, 1, 0, 0, 0, 1}};  // P(0,1) = 1, P(1,0) = 0
    EXPECT_FALSE(mtq::factorize(ud, asymmetric));
    EXPECT_EQ(MtqBinaryLog::ring().write, 0u);  // no message

    MtqMat3 singular = {{1, 0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_FALSE(mtq::factorize(ud, singular));
    // Starts at a value the log cannot hold here, so a record without an argument would show. The
    // zero pivot is the middle one, hence index 1.
    uint32_t index = 99;
    EXPECT_EQ(last_format(&index), "D(%zu) <= 0 non-positive definite matrix!");
    EXPECT_EQ(index, 1u);
}

TEST(MotionMath, FactorsReproduceAFullMatrixAndTheUpdateShrinksIt) {
    MtqMat3 p = {{4, 2, 0.6f, 2, 2, 0.5f, 0.6f, 0.5f, 3}};
    MtqUD3 ud{};
    ASSERT_TRUE(mtq::factorize(ud, p));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(mtq::element(ud, i, j), p.at(i, j), 1e-5) << i << j;
    EXPECT_NEAR(mtq::trace(ud), 9, 1e-5);
    // A direct observation of each state with variance 1: the correction
    // is the Kalman gain applied to the innovation.
    MtqMat3 h = mtq::identityMatrix();
    // The gain P(P + I)^-1 has 1 - 11.75 / 42.87, about 0.73, as its first element, so an
    // innovation of 1 on state 0 moves it by more than half.
    MtqVec3 x = mtq::update(ud, h, {1, 1, 1}, {1, 0, 0});
    EXPECT_LT(mtq::trace(ud), 9);
    EXPECT_GT(x.x, 0.5f);
    // A zero variance on a state the factors hold none of fails.
    MtqUD3 zero{};
    // The pivot is 0 + 0 here, and a failed update returns the zero vector, so the caller adds no
    // correction.
    EXPECT_EQ(mtq::norm(mtq::update(zero, h, {0, 0, 0}, {1, 1, 1})), 0);
    EXPECT_EQ(last_format(), "%zu: alpha <= 0, matrix ! positive definite");
    // A later pivot: a negative D1 cancels the first pivot exactly.
    MtqUD3 indefinite = {{1, -1, 1, 0, 0, 0}};
    MtqMat3 second = {{0, 0, 0, 1, 0, 0, 0, 0, 0}};  // row 0 observes state 1
    // The message expected below is already in the log from the case above; without this reset the
    // check would pass even if the call logged nothing.
    MtqBinaryLog::resetForTest();
    // The observation's variance of 1 plus D1 times 1 squared is 1 - 1 = 0, which is refused just
    // as a negative value is.
    EXPECT_EQ(mtq::norm(mtq::update(indefinite, second, {1, 1, 1}, {1, 0, 0})), 0);
    uint32_t which = 9;
    EXPECT_EQ(last_format(&which), "%zu: alpha <= 0, matrix ! positive definite");
    EXPECT_EQ(which, 0u);
}

TEST(MotionMath, WindowStatisticsSlideOverTheLastEight) {
    MtqWindowStats<8> w;
    for (int i = 1; i <= 8; ++i) w.push(float(i));
    // 36 / 8 = 4.5, and the squared deviations sum to 42, so dividing by 8 gives 5.25; dividing by
    // 7 would give 6.
    EXPECT_FLOAT_EQ(w.mean(), 4.5f);
    EXPECT_FLOAT_EQ(w.variance(), 5.25f);
    // The window now holds 2 to 9: the mean moves by one and the spread stays.
    w.push(9);
    EXPECT_FLOAT_EQ(w.mean(), 5.5f);
    EXPECT_FLOAT_EQ(w.variance(), 5.25f);
    MtqWindowStats<8> one;
    one.push(3);
    // The divisor is the number of values held, not the window's size, which would give 0.375.
    EXPECT_FLOAT_EQ(one.mean(), 3);
    EXPECT_EQ(one.variance(), 0);
}

TEST(MotionMath, SmoothersAverageThreeThenSmooth) {
    MtqSmoother s;
    s.alpha = 0.5f;
    // The first three outputs are plain running means: 3, 9 / 2 and 18 / 3. The fourth moves from
    // 6 by alpha towards the raw input: 6 + 0.5 * (10 - 6) = 8.
    const float in[] = {3, 6, 9, 10}, want[] = {3, 4.5f, 6, 8};
    for (int i = 0; i < 4; ++i) {
        s.update(in[i]);
        EXPECT_FLOAT_EQ(s.value, want[i]) << i;
    }
    MtqSmoother off;
    // A zero time constant turns smoothing off: alpha 1 takes each input whole.
    off.configure(0, 0.01f);
    EXPECT_EQ(off.alpha, 1);
    MtqVecSmoother v;
    v.configure(1.5915494f, 0.01f);
    // The first argument is the time constant and the second the sample interval, which gives an
    // alpha of about 0.00626.
    EXPECT_NEAR(v.alpha, 1 - std::exp(-0.01 / 1.5915494), 1e-7);
    // The vector form follows the same rule on every axis.
    MtqVecSmoother w;
    w.alpha = 0.5f;
    for (int i = 0; i < 4; ++i) {
        // Each axis gets its own sign or scale, so mixed-up axes would show.
        w.update({in[i], -in[i], 2 * in[i]});
        EXPECT_FLOAT_EQ(w.value.x, want[i]) << i;
        EXPECT_FLOAT_EQ(w.value.y, -want[i]) << i;
        EXPECT_FLOAT_EQ(w.value.z, 2 * want[i]) << i;
    }
}

TEST(MotionMath, RingOverwritesItsOldest) {
    MtqRing<int, 8> ring;
    for (int i = 1; i <= 10; ++i) ring.push(i);
    // Ten pushes into eight slots leave the next write at 10 - 8 = 2, the slot of the oldest
    // value, 3.
    EXPECT_EQ(ring.head, 2);
    EXPECT_EQ(ring.count, 8);
    EXPECT_EQ(ring[0], 3);
    EXPECT_EQ(ring[7], 10);
    MtqRing<MtqVec3, 4> v;
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) v.push({f, 0, -f});
    EXPECT_FLOAT_EQ(mtq::ringMean(v).x, 3.5f);
    // The end index is exclusive; read as a count, 3 would take in the 5 as well and give -4.
    EXPECT_FLOAT_EQ(mtq::ringMean(v, 1, 3).z, -3.5f);  // elements 3 and 4
    EXPECT_FLOAT_EQ(mtq::ringVariance(v).x, 1.25f);
    EXPECT_FLOAT_EQ(mtq::ringNewest(v).x, 5.0f);
}

TEST(MotionMath, ClampedLinesClampBothWays) {
    // The fields are the lower limit, the upper limit, the slope and the offset: 0 gives 0.06 and
    // is raised to 0.07, 0.03 gives 0.09, and 1 gives 1.06 and is cut to 0.12.
    MtqClampedLine line = {0.07f, 0.12f, 1, 0.06f};
    EXPECT_FLOAT_EQ(line.eval(0), 0.07f);
    EXPECT_FLOAT_EQ(line.eval(0.03f), 0.09f);
    EXPECT_FLOAT_EQ(line.eval(1), 0.12f);
}

}  // namespace
