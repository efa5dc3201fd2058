// The ringing check of a stabiliser's position samples: a damped module
// stops early, a gel-less one counts its swings into the band by the end;
// the band's edges decide; it fires once, and not before its samples.
#include "camera/frame/capture/no_gel_detection.h"

#include <gtest/gtest.h>

namespace {

// Half-periods of `halfPeriod` samples at +-amplitude about 1000 over the 240 samples
// of one axis, the other at rest (or the same with `both`).
CNoGelDetection Oscillating(uint32_t halfPeriod, int16_t amplitude, bool both = false) {
    CNoGelDetection d;
    for (uint32_t i = 0; i < CNoGelDetection::kRing; ++i) {
        const int16_t v = static_cast<int16_t>(1000 + ((i / halfPeriod) % 2 ? -amplitude : amplitude));
        d.Add(v, both ? v : 1000);
    }
    return d;
}

TEST(NoGelDetection, TheBandsEdgesDecide) {
    struct Case {
        uint32_t x, y;
        bool ringing;
    };
    const Case cases[] = {{22, 22, false}, {23, 0, true}, {0, 23, true}, {54, 2, true}, {55, 55, false}, {4, 4, false}};
    for (const Case& c : cases) {
        CNoGelDetection::sCounts k;
        k.x = c.x, k.y = c.y, k.stoppedAt = CNoGelDetection::kLastIndex;
        EXPECT_EQ(CNoGelDetection::Ringing(k), c.ringing) << c.x << " " << c.y;
    }
}

// A swing every 10 samples: 24 counted extremes over the walk (a crossing
// at each 10th index up to 240, each halfway sample 100 off the mean);
// at rest or with small swings the walk stops after index 125.
TEST(NoGelDetection, TheWalkCountsTheSwingsAndStopsEarlyWhenDamped) {
    const CNoGelDetection::sCounts ringing = Oscillating(10, 100).Walk();
    EXPECT_EQ(ringing.x, 24u);
    EXPECT_EQ(ringing.y, 0u);
    EXPECT_EQ(ringing.stoppedAt, CNoGelDetection::kLastIndex);
    const CNoGelDetection::sCounts small = Oscillating(10, 15).Walk();  // within 20 codes: no extreme
    EXPECT_EQ(small.x, 0u);
    EXPECT_EQ(small.stoppedAt, CNoGelDetection::kEarlyIndex + 1);
    // Both axes swinging together: each counts its own.
    const CNoGelDetection::sCounts both = Oscillating(10, 100, true).Walk();
    EXPECT_EQ(both.x, 24u);
    EXPECT_EQ(both.y, 24u);
}

TEST(NoGelDetection, ItFiresOnceAndOnlyPastItsSamples) {
    CNoGelDetection d = Oscillating(10, 100);
    d.FramesSet(CNoGelDetection::kRing);  // not more samples than frames yet
    EXPECT_FALSE(d.Check());
    d.FramesSet(100);
    EXPECT_TRUE(d.Check());
    EXPECT_TRUE(d.Done());
    EXPECT_EQ(d.Samples(), 0u);
    for (uint32_t i = 0; i < CNoGelDetection::kRing; ++i) d.Add(static_cast<int16_t>(i % 20 < 10 ? 1100 : 900), 1000);
    EXPECT_FALSE(d.Check());
    EXPECT_FALSE(Oscillating(10, 15).Check());
}

}  // namespace
