// The pile-up model fitted to the calibration's points, by format.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/sensors/proximity/zovaro_ranging.h"

namespace {

// Starts from the default calibration so that the format and the three points are the sole
// differences between cases.
ZovaroWorkingCalibration with_points(uint16_t format, const float rates[3], const float fractions[3]) {
    ZovaroWorkingCalibration cal;
    zovaro_default_calibration(&cal);
    cal.format = format;
    for (unsigned i = 0; i < 3; ++i) {
        cal.pileRates[i] = rates[i];
        cal.pileFractions[i] = fractions[i];
    }
    return cal;
}

TEST(ZovaroPileUp, Format1FindsTheDeadTimeOfItsPoints) {
    const double w = 20e-9;
    const float rates[3] = {5e6f, 15e6f, 30e6f};
    float fractions[3];
    // The forward model for a dead time w: the lost share is r w / (1 + r w). At 15e6 counts/s and
    // 20 ns, r w is 0.3 and the share 0.3 / 1.3 = 0.231. The fit has to recover w from such
    // shares.
    for (unsigned i = 0; i < 3; ++i) fractions[i] = float(rates[i] * w / (1 + rates[i] * w));
    ZovaroPileUp m;
    ZovaroPileUpParameters p;
    ASSERT_TRUE(zovaro_fit_pileup(with_points(1, rates, fractions), &m, &p));
    EXPECT_EQ(p.fit, kZovaroPileUpWidth);
    // The width comes from a stepped search, so it need not hit 20 exactly: a step is 45 / 99 =
    // 0.4545 ns, and half of that is 0.227.
    EXPECT_NEAR(p.first, 20, 45.0 / 99 / 2 + 1e-3);  // within half a search step
    EXPECT_FLOAT_EQ(m.rate[0], 0);
    EXPECT_FLOAT_EQ(m.rate[9], 42000000);
    // 42e6 counts/s at ~20 ns loses 0.46; nothing is above 0.9.
    EXPECT_NEAR(m.fraction[9], 0.457, 0.01);
    float corrected, rate, frac;
    zovaro_pileup_lookup(m, 15e6f, 100, &corrected, &rate, &frac);
    EXPECT_NEAR(frac, fractions[1], 0.01);
}

TEST(ZovaroPileUp, Formats2And3FitALineToTheKeptShare) {
    const float rates[3] = {2000, 4000, 8000};
    // The line describes the share kept, a + b * rate, while the points hold the share lost, 1
    // minus that. At 2000 the kept share is 0.95 - 0.1 = 0.85, so the point is 0.15.
    const float fractions[3] = {0.05f + 0.1f, 0.05f + 0.2f, 0.05f + 0.4f};  // a = 0.95, b = -5e-5
    for (uint16_t format : {2, 3}) {
        ZovaroPileUp m;
        ZovaroPileUpParameters p;
        ASSERT_TRUE(zovaro_fit_pileup(with_points(format, rates, fractions), &m, &p)) << format;
        EXPECT_EQ(p.fit, kZovaroPileUpLinear);
        EXPECT_NEAR(p.first, 0.95, 1e-4);
        EXPECT_NEAR(p.second, -5e-5, 1e-7);
        EXPECT_NEAR(m.fraction[0], 0.05, 1e-4);
        // The table ends where the line leaves a tenth: 0.95 - 5e-5 * rate = 0.1 at a rate of
        // 17000.
        EXPECT_NEAR(m.rate[9], (0.95 - 0.1) / 5e-5, 1);  // where the fraction reaches 0.9
        EXPECT_NEAR(m.fraction[9], 0.9, 1e-4);
        // The rates must rise strictly, since two equal neighbours would leave a lookup between
        // them no width to interpolate over.
        for (unsigned k = 1; k < 10; ++k) EXPECT_GT(m.rate[k], m.rate[k - 1]);
    }
}

TEST(ZovaroPileUp, UnusableCalibrationsKeepTheDefaultModel) {
    const float rates[3] = {2000, 4000, 8000};
    const float rising[3] = {0.05f, 0.0f, -0.2f};  // the share kept grows with the rate
    const float none[3] = {0, 0, 0};
    const float nan3[3] = {NAN, -1, 0};
    // The rows cover formats outside 1 to 3, a line that slopes the wrong way, points that are all
    // zero, and points with NaN or a negative value. The last two go through format 1 as well,
    // which has its own fit.
    struct Case {
        uint16_t format;
        const float* rates;
        const float* fractions;
    } cases[] = {{0, rates, rising}, {4, rates, rising}, {2, rates, rising},
                 {2, none, none},    {1, none, none},    {1, nan3, nan3}};
    ZovaroPileUp def;
    zovaro_default_pileup(&def);
    for (const Case& c : cases) {
        ZovaroPileUp m;
        ZovaroPileUpParameters p;
        EXPECT_FALSE(zovaro_fit_pileup(with_points(c.format, c.rates, c.fractions), &m, &p)) << c.format;
        EXPECT_EQ(p.fit, kZovaroPileUpDefault);
        // A false return still leaves a usable model: all ten points equal the default's, so a
        // caller may go on with m.
        for (unsigned k = 0; k < 10; ++k) {
            EXPECT_EQ(m.rate[k], def.rate[k]);
            EXPECT_EQ(m.fraction[k], def.fraction[k]);
        }
    }
}

TEST(ZovaroPileUp, TheDetectorTakesTheFittedModelAtSetUp) {
    const float rates[3] = {2000, 4000, 8000};
    // These points lie on the line used above, a = 0.95 and b = -5e-5, so the share lost at rate 0
    // is 0.05.
    const float fractions[3] = {0.15f, 0.25f, 0.45f};
    ZovaroDetector d;
    EXPECT_EQ(d.pileUpFit().fit, kZovaroPileUpDefault);
    d.setUp(with_points(2, rates, fractions));
    EXPECT_EQ(d.pileUpFit().fit, kZovaroPileUpLinear);
    EXPECT_NEAR(d.pileUp().fraction[0], 0.05, 1e-4);
    uint8_t block[140];
    d.block(block);
    uint32_t fit;
    // The kind of fit is a 32-bit word at byte 108 of the 140-byte detector block. Moving it
    // breaks readers of the block even when pileUpFit() stays right.
    memcpy(&fit, block + 108, 4);
    EXPECT_EQ(fit, uint32_t(kZovaroPileUpLinear));
}

}  // namespace
