// The exposure core's per-frame rules: the lux override, frames outside
// the loop, statistics older than the exposure in flight, candidates
// collapsing onto it, the tele rescaling, the time-lapse table flag and
// the SIFR turn-off search.
#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// With the lux pinned at 100, only the EIT changes between the two estimates, so any change in the
// brightness estimate comes from the EIT alone.
TEST(AEStep, LuxOverrideFollowsTheEIT) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.PropertyWrite(276, 100);
        ae.curExpParams.currentEIT = 3000000;
        ae.EstimateCurrentBrightness();
        const uint32_t once = ae.curSceneBrightnessEstimate;
        ae.curExpParams.currentEIT = 6000000;
        ae.EstimateCurrentBrightness();
        EXPECT_EQ(once, 42u);
        // The estimate is a whole number, so doubling the EIT may land one off the doubled value:
        // 42.4 would be kept as 42, but 84.8 as 84 or 85.
        EXPECT_NEAR(ae.curSceneBrightnessEstimate, 2 * once, 1);
        EXPECT_FLOAT_EQ(ae.luxEstimate, 100);
    });
}

TEST(AEStep, FramesOutsideTheLoopSendNothingAndAreStable) {
    Camera c;
    c.run([&] {
        AEFrame f;
        f.fill(10, 10, 10);
        f.in.aeLoop = 0;
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.SetStats(&f.in, &f.st);
        ae.Process(CAEAFE::kDefaultFlicker);
        EXPECT_EQ(ae.curExpParams.updateFlags, 0);
        EXPECT_TRUE(ae.isStable);
    });
}

TEST(AEStep, StatisticsOlderThanTheExposureInFlightNeverSettle) {
    Camera c;
    // Declared outside the lambda because both results are checked after run() returns.
    size_t warnings = 0;
    bool stable = true;
    c.run([&] {
        AEFrame f;
        f.fill(10, 10, 10);
        // Statistics from frame 5 while the core's counter stands at 10 make them older than the
        // exposure in flight.
        f.applied.frameCounter = 5;
        CAEAFE ae("AEDev00", nullptr, 0);
        aecore::EITUpdateParams sent = ae.curExpParams;
        ae.sentExposure = &sent;
        ae.curCounter = 10;
        ae.SetStats(&f.in, &f.st);
        for (int i = 0; i < 101; ++i) {
            ae.Process(CAEAFE::kDefaultFlicker);
            // Accumulates over the loop: a single frame reported as stable leaves the flag false
            // for good.
            stable = stable && !ae.isStable;
        }
        EXPECT_EQ(ae.curExpParams.updateFlags, 0);
        EXPECT_EQ(ae.noUpdateCount, 101);
        // Counted before the extra Process() below, so the total covers just the 101 frames of the
        // loop. Two messages for 101 frames without an update means the warning is throttled, not
        // logged per frame.
        warnings = Camera::count("No AE Update!");
        // Without one-frame AE the fields are computed, the EIT stays the one in flight.
        ae.oneFrameAEEnable = false;
        ae.recomputeRequest = true;
        ae.Process(CAEAFE::kDefaultFlicker);
        EXPECT_EQ(ae.curExpParams.updateFlags, 0);
        EXPECT_EQ(ae.curExpParams.currentEIT, sent.currentEIT);
        // sent is a separate copy taken before any processing, so a recomputed field shows up as a
        // difference from it.
        EXPECT_NE(ae.curExpParams.exposure, sent.exposure);
    });
    EXPECT_TRUE(stable);
    EXPECT_EQ(warnings, 2u);
}

TEST(AEStep, CandidatesCollapseOntoTheExposureInFlight) {
    Camera c;
    c.run([&] {
        AEFrame f;
        f.applied.frameCounter = 7;
        CAEAFE ae("AEDev00", nullptr, 0);
        aecore::EITUpdateParams sent = ae.curExpParams;
        sent.currentEIT = 200000;
        ae.sentExposure = &sent;
        ae.SetStats(&f.in, &f.st);
        ae.curExpParams.currentEIT = 100000;
        ae.targetSceneBrightness = 200;
        // 200/133 is about 1.504, which applied directly would give 150376. The expected 150000
        // needs the ratio to be coarsened to 1.5 before it multiplies the EIT.
        ae.curSceneBrightnessEstimate = 133;  // asks for 1.5x: between the two
        uint64_t t = 100000, g = t, e = t;
        ae.ComputeNextFrameEIT(&t, &g, &e);
        EXPECT_EQ(t, 150000u);
        EXPECT_EQ(g, 200000u);
        EXPECT_EQ(e, 200000u);
        // SetStats() took pointers, so this change is seen without calling it again. With the
        // counter at 0 the first candidate collapses as well, to 200000 instead of 150000.
        f.applied.frameCounter = 0;
        // The candidates are passed by pointer and overwritten, so all three must be reset before
        // the second call.
        t = g = e = 100000;
        ae.ComputeNextFrameEIT(&t, &g, &e);
        EXPECT_EQ(t, 200000u);
    });
}

TEST(AEStep, TeleRescalingAndTheTimeLapseTable) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        const aecore::sCAEExpGainEntry ramp[] = {
            {1000000, 256, {}}, {2000000, 512, {}}, {3000000, 1024, {}}, {4000000, 2048, {}}};
        ASSERT_EQ(ae.ExposureGainTableSet(0, 4, 4, ramp, 1), 0);
        ae.AdjustWideExposureTableForTele(true);  // not a kind-2 table
        EXPECT_EQ(ae.expGainTable[4]->entries[1].gain, 512u);
        ae.expGainTable[4]->kind = 2;
        ae.AdjustWideExposureTableForTele(true);
        // The repeated call must not scale twice: 512 becomes 384, three quarters, and a second
        // pass would make it 288.
        ae.AdjustWideExposureTableForTele(true);
        // The first and last entries keep their gains; just the two between them are scaled.
        EXPECT_EQ(ae.expGainTable[4]->entries[0].gain, 256u);
        EXPECT_EQ(ae.expGainTable[4]->entries[1].gain, 384u);
        EXPECT_EQ(ae.expGainTable[4]->entries[2].gain, 768u);
        EXPECT_EQ(ae.expGainTable[4]->entries[3].gain, 2048u);
        ae.AdjustWideExposureTableForTele(false);
        EXPECT_EQ(ae.expGainTable[4]->entries[1].gain, 512u);
        EXPECT_EQ(ae.expGainTable[4]->entries[2].gain, 1024u);
        ASSERT_EQ(ae.ExposureGainTableSet(0, 5, 4, ramp, 4), 0);
        EXPECT_TRUE(ae.timelapseTableActive);
        EXPECT_FALSE(ae.wideTableAdjusted);
        // Reloading the same slot with a different last argument clears the flag, so it follows
        // the latest load and does not stick.
        ASSERT_EQ(ae.ExposureGainTableSet(0, 5, 4, ramp, 1), 0);
        EXPECT_FALSE(ae.timelapseTableActive);
    });
}

TEST(AEStep, SifrTurnOffEITLeavesRoomForTheReadout) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        const aecore::sEITParams p = SimMode();
        ae.SetEITBoundaries(0, &p);
        ae.UpdateEITBoundaries(0);
        ASSERT_EQ(ae.ExposureGainTableSet(0, 4, 3, kTable, 1), 0);
        // Adding 960, half the divisor, rounds to nearest. The ull suffix is needed because the
        // product exceeds 32 bits, although the quotient, 409600000, fits.
        const uint32_t f = (24000000ull * 32768 + 960) / 1920;
        // Turns an EIT into a line count: the table lookup yields the exposure, which is then
        // divided by 480 per line, rounded to nearest. The limit passed in, 960480, is 2001 lines.
        const auto lines = [&](uint64_t eit) {
            uint64_t e = 0;
            uint16_t g = 0;
            ae.LookUpExposureParamsFromTable(eit, *ae.expGainTable[4], &e, &g, 960480, 0, f);
            return (e + 240) / 480;
        };
        for (uint32_t offset : {0u, 500u}) {
            ae.fixedSifrRdOffset = offset;
            const uint64_t eit = ae.DetermineSifrTurnoffEIT(4, 0.25f);
            // Without this lower bound, a search that gave up and returned 0 would still pass the
            // upper limit below.
            EXPECT_GT(eit, ae.minExposure) << offset;
            EXPECT_LE(lines(eit), 2000u - offset) << offset;
            // Checks that the result is close to the largest EIT that fits: about 3.5% more must
            // pass the limit less four lines. With offset 500 the limit is 1500, so the raised EIT
            // must give more than 1496.
            EXPECT_GT(lines(eit * 265 / 256 + 1), 2000u - offset - 4) << offset;  // the bisection's precision
        }
        EXPECT_EQ(ae.DetermineSifrTurnoffEIT(2, 0.25f), 0u);  // a type without a table
    });
}

}  // namespace
}  // namespace camtest
