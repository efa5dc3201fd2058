// The lazily summarised float ring.
#include <gtest/gtest.h>

#include "alwayson/motion/core/stat_ring.h"

namespace {

TEST(MotionStatRing, MeanAndPopulationVarianceFollowTheHeldValues) {
    MtqStatRing<4> r;
    EXPECT_EQ(r.mean(), 0.0f);  // empty
    r.push(1.0f);
    r.push(3.0f);
    EXPECT_EQ(r.mean(), 2.0f);
    EXPECT_EQ(r.variance(), 0.0f);  // two values: no spread yet
    r.push(5.0f);
    // The mean is 3 and the squares 4 + 0 + 4, over 3 values.
    EXPECT_FLOAT_EQ(r.variance(), 8.0f / 3.0f);
    r.push(7.0f);
    r.push(9.0f);  // 1 leaves
    EXPECT_EQ(r.count(), 4u);
    EXPECT_EQ(r.oldest(), 3.0f);
    EXPECT_EQ(r.newest(), 9.0f);
    EXPECT_FLOAT_EQ(r.mean(), 6.0f);
    // For 3, 5, 7 and 9 that is (9 + 1 + 1 + 9) / 4.
    EXPECT_FLOAT_EQ(r.variance(), 5.0f);
    r.clear();
    EXPECT_EQ(r.mean(), 0.0f);
    EXPECT_EQ(r.oldest(), 0.0f);
}

TEST(MotionStatRing, AConstantHasNoVarianceAtAnyMagnitude) {
    MtqStatRing<256> r;
    // More pushes than slots, so the ring wraps. A sum of 256 equal floats fits a double exactly,
    // so every deviation is exactly 0.
    for (int i = 0; i < 300; ++i) r.push(9.81f);
    EXPECT_EQ(r.variance(), 0.0f);
    EXPECT_FLOAT_EQ(r.mean(), 9.81f);
}

}  // namespace
