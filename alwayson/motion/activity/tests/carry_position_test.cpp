// The carry-position classifier on hand-built 100 Hz spectra.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "alwayson/motion/activity/carry_position.h"

namespace {

struct Spectra {
    // The other vectors are copies of x, so x must be declared first. z and bin 0 of each vector
    // stay zero.
    std::vector<float> x = std::vector<float>(kMtqSpectrumBins), y = x, z = x, sum = x;
    // Per-bin levels of the sum in the low (1-4), mid (5-20) and high bands,
    // and the x and y levels everywhere.
    Spectra(float low, float mid, float high, float xLevel = 1.0f, float yLevel = 1.0f) {
        for (size_t k = 1; k < kMtqSpectrumBins; ++k) {
            sum[k] = k <= 4 ? low : k <= 20 ? mid : high;
            x[k] = xLevel;
            y[k] = yLevel;
        }
    }
};

// Each call also checks that all the scores are finite, which matters most for the silent spectra,
// where a share of the total would be 0/0, and for the case with x a thousand times y.
uint32_t classify(MtqCarryPositionClassifier& c, const Spectra& s, uint32_t rate = 100) {
    MtqAxesRing ring;
    ring.rate = rate;
    c.onSpectra(ring, s.x.data(), s.y.data(), s.z.data(), s.sum.data());
    EXPECT_TRUE(isfinite(c.p0) && isfinite(c.p1) && isfinite(c.p2) && isfinite(c.binary));
    return c.classCode;
}

TEST(MotionCarryPosition, ListensToThePlain100HzSpectraOnly) {
    MtqCarryPositionClassifier c;
    EXPECT_TRUE(c.acceptsRate(100));
    EXPECT_FALSE(c.acceptsRate(50));
    EXPECT_FALSE(c.wantsWindowed(100));
    // A value that none of the expected classes uses, so it survives only if the 50 Hz call leaves
    // the result alone.
    c.classCode = 7;
    MtqAxesRing ring;
    ring.rate = 50;
    Spectra s(1, 1, 1);
    c.onSpectra(ring, s.x.data(), s.y.data(), s.z.data(), s.sum.data());
    EXPECT_EQ(c.classCode, 7u);
}

TEST(MotionCarryPosition, BandSharesAndRatiosPickTheClass) {
    struct Case {
        const char* what;
        Spectra s;
        float cadence;
        uint32_t classCode, run;
    };
    // The low band has 4 bins and the mid band 16, so equal levels of 3.2 give 12.8 of 64, the 20
    // % of the sixth case. The second case is a run with no cadence at all: the spectrum alone can
    // decide that, as the cadence of 3 does in the seventh.
    const Case cases[] = {
        {"slow, all mid: low shares", Spectra(0, 4, 0), 0, 3, 0},
        {"fast, all high: low shares", Spectra(0, 0, 4), 0, 3, 1},
        {"slow, all high: binary", Spectra(0, 0, 0.5f), 0, 2, 0},
        {"slow, all low, x like y", Spectra(4, 0, 0), 0, 0, 0},
        {"slow, all low, x far above y: binary, no overflow", Spectra(4, 0, 0, 1.0f, 0.001f), 0, 2, 0},
        {"slow, 20 % low, the rest mid, no x", Spectra(3.2f, 3.2f, 0, 0.0f), 0, 1, 0},
        {"fast by cadence, undecided", Spectra(4.8f, 2.34f, 0.06878f, 0.0f), 3.0f, 0, 1},
        {"silent", Spectra(0, 0, 0, 0, 0), 0, 3, 0},
    };
    for (const Case& k : cases) {
        MtqCarryPositionClassifier c;
        c.cadence = k.cadence;
        EXPECT_EQ(classify(c, k.s), k.classCode) << k.what;
        EXPECT_EQ(c.run, k.run) << k.what;
    }
}

TEST(MotionCarryPosition, AnUndecidedRunWithTheDeviceUprightIsClassThree) {
    MtqCarryPositionClassifier c;
    c.cadence = 3.0f;
    c.meanY = -0.9f;
    // x and z add up to 0.8, which still counts as upright; 0.5 and 0.4 no longer do. The spectra
    // are those of the undecided case in the table above, so only the posture moves the answer
    // from 0 to 3.
    c.meanX = 0.4f;
    c.meanZ = 0.4f;
    const Spectra s(4.8f, 2.34f, 0.06878f, 0.0f);
    EXPECT_EQ(classify(c, s), 3u);
    EXPECT_LT(c.p0, 0.8f);
    c.meanX = 0.5f;  // x and z together above 0.8
    EXPECT_EQ(classify(c, s), 0u);
}

}  // namespace
