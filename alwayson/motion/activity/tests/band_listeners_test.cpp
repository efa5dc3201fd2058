// The band features and the energy probe on hand-built spectra.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/motion/activity/band_listeners.h"
#include "alwayson/motion/core/binary_log.h"

// The linker defines this symbol at the start of the section that holds the log strings. A logged
// word carries an offset from it, which is how the last test gets back to the text.
extern "C" const char __start___zma_log_string[];

namespace {

std::vector<float> flat(float level) {
    std::vector<float> s(kMtqSpectrumBins, level);
    s[0] = 0;
    return s;
}

// The samples are all zero: the listeners get their spectra separately, so just the rate and the
// number of samples held differ between rings.
MtqAxesRing ringAt(uint32_t rate, int samples) {
    MtqAxesRing r;
    r.rate = rate;
    for (int i = 0; i < samples; ++i) r.push(0, 0, 0);
    return r;
}

TEST(MotionSpectralListeners, TheEnergyProbeSumsTheSquaresOfBins2To21At100Hz) {
    MtqEnergyProbe probe;
    std::vector<float> x = flat(0), y = flat(0), z = flat(0);
    for (size_t k = 1; k < kMtqSpectrumBins; ++k) x[k] = float(k);
    // The 100s at y[22] and z[1] would add 10000 each if the band were one bin too wide at either
    // end. Inside it x gives 3310, the sum of the squares of 2 to 21, and y and z add 4 and 9:
    // 3323.
    y[2] = 2.0f, z[21] = 3.0f, y[22] = 100.0f, z[1] = 100.0f;  // the last two outside
    MtqAxesRing r100 = ringAt(100, 0), r50 = ringAt(50, 0);
    probe.onSpectra(r100, x.data(), y.data(), z.data(), x.data());
    float expected = 4.0f + 9.0f;
    for (int k = 2; k <= 21; ++k) expected += float(k * k);
    EXPECT_FLOAT_EQ(probe.energy, expected);
    EXPECT_TRUE(probe.acceptsRate(100) && !probe.acceptsRate(50) && !probe.wantsWindowed(100));
    probe.onSpectra(r50, y.data(), y.data(), y.data(), y.data());
    EXPECT_FLOAT_EQ(probe.energy, expected);
}

TEST(MotionSpectralListeners, BandFeaturesFindPeaksPerRateAndBandPowersAt50Hz) {
    MtqBandFeatures bands;
    std::vector<float> s = flat(4.0f), peaked = flat(0.01f);
    peaked[10] = 1.0f;  // 1.95 Hz at 50 Hz
    MtqAxesRing r50 = ringAt(50, 256);
    // The peaks come from the axis spectra and the band powers from the sum, so the two get
    // different shapes. The powers are 7 and 15; bin 15 belongs to neither band.
    bands.onSpectra(r50, peaked.data(), peaked.data(), peaked.data(), s.data());
    EXPECT_NEAR(bands.peaks[1][0][0].frequency, 10 * 50.0f / 256.0f, 1e-4);
    EXPECT_EQ(bands.peaks[0][0][0].magnitude, 0.0f);  // other rates untouched
    // 0-3 Hz: bins 1-14; 3-9 Hz: bins 16-45; sqrt(4) = 2 each.
    EXPECT_FLOAT_EQ(bands.lowPower, 0.25f * 14 * 2);
    EXPECT_FLOAT_EQ(bands.highPower, 0.25f * 30 * 2);
    MtqAxesRing r25 = ringAt(25, 100);
    bands.onSpectra(r25, peaked.data(), peaked.data(), peaked.data(), peaked.data());
    EXPECT_FLOAT_EQ(bands.lowPower, 7.0f);  // band powers are 50 Hz only
}

TEST(MotionSpectralListeners, AnotherRateIsLoggedAndLeavesTheTables) {
    MtqBinaryLog::resetForTest();
    MtqBandFeatures bands;
    // A marker that no peak of a spectrum at level 1 could produce, so any rewrite of this entry
    // would show.
    bands.peaks[0][0][0].magnitude = 5.0f;
    MtqAxesRing r = ringAt(200, 256);
    std::vector<float> s = flat(1.0f);
    bands.onSpectra(r, s.data(), s.data(), s.data(), s.data());
    EXPECT_EQ(bands.peaks[0][0][0].magnitude, 5.0f);
    const MtqLogRing& ring = MtqBinaryLog::ring();
    // The message has no arguments and takes one word. The count is exact because the log was
    // reset at the start of the test.
    ASSERT_EQ(ring.write, 1u);
    EXPECT_STREQ(__start___zma_log_string + (ring.words[0] & kMtqLogOffsetMask), "Unexpected data rate!\n");
}

}  // namespace
