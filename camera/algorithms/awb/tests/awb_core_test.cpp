// The white-balance core: schemes, manual requests, resets and
// properties, the tuning refusals, the statistics hand-over and the
// frame's record.
#include <math.h>

#include "camera/algorithms/awb/tests/awb_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// The record is handed over once and then refilled in place: the core reads the tiles through the
// pointer SetStats was given, so each later fill shows up at the next ProcessSchemeGrayworld. The
// record is declared before the core and so outlives it.
TEST(AWBCore, GrayWorldFollowsTheTiles) {
    Camera c;
    c.run([&] {
        AWBStats s;
        CAWBAFERidez awb("AWBDev", nullptr);
        Configure(awb);
        s.fill(0, 0, 0);  // no usable tile
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
        awb.ComputeAWBGainsGrayworld(256, 256);
        awb.ProcessSchemeGrayworld(1);
        // With no usable tile there is no mean to divide by, and fixed gains stand in: 7611 / 4096
        // for red and 9183 / 4096 for blue.
        EXPECT_FLOAT_EQ(awb.gainR, 1.8581543f);
        EXPECT_FLOAT_EQ(awb.gainB, 2.2419434f);
        // The means take back the half step the statistics' 8-bit cut took
        // off: 200.5 / 100.5 and 200.5 / 50.5.
        s.fill(100, 200, 50);
        awb.ProcessSchemeGrayworld(1);
        // Gains are Q12 and rounded: 200.5 / 100.5 * 4096 is 8171.6 and reads 8172, and 200.5 /
        // 50.5 * 4096 is 16262.3 and reads 16262.
        EXPECT_EQ(awb.wbGain[0], 8172u);
        EXPECT_EQ(awb.wbGain[1], 4096u);
        EXPECT_EQ(awb.wbGain[2], 16262u);
        EXPECT_EQ(awb.stable, 1);
        // Under 15 steps less comes back: the blue of a grey under tungsten
        // reads 14 (0.48 back), so gB / gR is 36.5 / 14.48, not 36 / 14.
        s.fill(36, 50, 14);
        awb.ProcessSchemeGrayworld(1);
        // Green cancels in the ratio of the two gains, (G / B) / (G / R) = R / B, so this checks
        // the correction of red and blue alone.
        EXPECT_NEAR(static_cast<float>(awb.wbGain[2]) / awb.wbGain[0], 2.5207f, 0.001f);
        // A warm and a cool scene: blue over red gain is red over blue of the scene.
        const struct { float r, b; } scenes[] = {{0.718f, 0.285f}, {0.449f, 0.650f}};
        for (const auto& sc : scenes) {
            // The cast drops fractions, so the tiles hold 71 and 28 for the warm scene. With the
            // half step back that gives 71.5 / 28.5 = 2.509 against the 2.519 wanted, and the cool
            // scene gives 44.5 / 65.5 = 0.679 against 0.691. The 2 % tolerance below covers both.
            s.fill(static_cast<uint32_t>(sc.r * 100), 50, static_cast<uint32_t>(sc.b * 100));
            awb.ProcessSchemeGrayworld(1);
            const float want = sc.r / sc.b, got = static_cast<float>(awb.wbGain[2]) / awb.wbGain[0];
            EXPECT_NEAR(got, want, want * 0.02f);
        }
    });
}

// A manual request only records what is asked. Suspend(true) switches to the manual scheme, and
// ProcessSchemeManualWB turns the latest request into the applied temperature or gains.
TEST(AWBCore, ManualRequestsAndTheirRanges) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        Configure(awb);
        awb.SetManualCCT(3000, 7);
        EXPECT_EQ(awb.scheme, kAWBSchemeGrayWorld);  // stored only until suspended
        awb.Suspend(true);
        EXPECT_EQ(awb.scheme, kAWBSchemeManual);
        EXPECT_EQ(awb.manualIsCct, 0u);
        // Requests outside 2500 to 6500 K go to the nearer end, the same ends GetManualCCTRange
        // reports below, and one inside passes unchanged.
        const struct { uint32_t asked, applied; } ccts[] = {{2000, 2500}, {9000, 6500}, {4000, 4000}};
        for (const auto& t : ccts) {
            awb.SetManualCCT(t.asked, 9);
            awb.ProcessSchemeManualWB(1);
            EXPECT_EQ(awb.cct, t.applied) << t.asked;
            EXPECT_EQ(awb.manualCctTag, 9u);
        }
        // Gains are Q12, so 8192 is 2.0. A gain request also displaces the temperature request:
        // the tag 9 set above no longer reads back.
        awb.SetManualWBGain(4096, 4096, 8192, 3);
        awb.ProcessSchemeManualWB(1);
        EXPECT_EQ(awb.wbGain[0], 4096u);
        EXPECT_EQ(awb.wbGain[2], 8192u);
        EXPECT_FLOAT_EQ(awb.gainB, 2.0f);
        EXPECT_EQ(awb.manualCctTag, 0xDEADBEEFu);
        // 1000 is about 0.24 in Q12, below unity, and does not reach manualGain, which reads 4096
        // afterwards.
        awb.SetManualWBGain(1000, 4096, 8192, 3);
        awb.ProcessSchemeManualWB(1);
        EXPECT_EQ(awb.manualGain[0], 4096);
        // These are Q14, and each is judged by itself. 13925, about 0.85, is out of range and
        // becomes 1.0 instead of being moved to the nearest limit, while 18842, about 1.15, is
        // taken as it is.
        awb.SetManualColorCalGain(13925, 18842);
        EXPECT_EQ(awb.colorCalGain[0], 0x4000);
        EXPECT_EQ(awb.colorCalGain[1], 18842);
        uint32_t lo, hi;
        awb.GetManualCCTRange(&lo, &hi);
        EXPECT_EQ(lo, 2500u);
        EXPECT_EQ(hi, 6500u);
    });
}

// A core whose scheme was never set resets to grey world. Once SetScheme has been called, the
// reset goes to the automatic scheme, and the tap scheme itself is not restored.
TEST(AWBCore, ResetChoosesTheSchemeByTheHostsFirstChoice) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        awb.MinimalReset();
        EXPECT_EQ(awb.scheme, kAWBSchemeGrayWorld);
        awb.SetScheme(kAWBSchemeTap);
        awb.MinimalReset();
        EXPECT_EQ(awb.scheme, kAWBSchemeAuto);
    });
}

// Property 1024 does not stop the first frames from adapting. By frame 16 the gains are held: red
// in the tiles still climbs from 130 to 150 over frames 17 to 20, yet the red gain stays put.
TEST(AWBCore, FreezePropertyHoldsAfterTheWarmUp) {
    Camera c;
    c.run([&] {
        AWBStats s;
        CAWBAFERidez awb("AWBDev", nullptr);
        Configure(awb);
        awb.PropertyWrite(1024, 1);
        uint32_t v = 0;
        awb.PropertyRead(1024, &v);
        EXPECT_EQ(v, 1u);
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
        sAWBFrameInput f{};
        f.analogGain = f.digitalGain = f.ispGain = 256;
        uint32_t at16 = 0;
        for (uint32_t frame = 1; frame <= 20; ++frame) {
            s.fill(50 + frame * 5, 100, 100);
            awb.Process(&f);
            if (frame == 16) at16 = awb.wbGain[0];
        }
        EXPECT_EQ(awb.wbGain[0], at16);
        // The reset clears the property, so a host that wants the freeze to last has to write it
        // again after each reset.
        awb.MinimalReset();
        awb.PropertyRead(1024, &v);
        EXPECT_EQ(v, 0u);
    });
}

// The rate is Q8, so 7680 is 30 fps. The step is 0.125 * 30 / fps, which keeps the movement per
// second equal, held between 1/32 and 1/4: 240 fps would give 0.0156 and stays at 0.03125, and 10
// fps would give 0.375 and stays at 0.25.
TEST(AWBCore, WhitePointStepFollowsTheFrameRate) {
    const struct {
        uint16_t fpsQ8;
        float step;
    } cases[] = {{7680, 0.125f}, {15360, 0.0625f}, {30720, 0.03125f}, {61440, 0.03125f}, {3840, 0.25f}, {2560, 0.25f}};
    Camera c;
    std::vector<float> got;
    c.run([&] {
        AWBReady ready;
        auto& [s, awb] = ready;
        for (const auto& t : cases) {
            awb.SetFrameRateForHistAWB(t.fpsQ8);
            awb.ComputeAWBGains(100, 256);
            got.push_back(awb.whitePointStep);
        }
    });
    // The steps are gathered inside the run and compared outside it. Without the size check, a run
    // that ended early would pass with few comparisons or none.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], cases[i].step) << cases[i].fpsQ8;
}

TEST(AWBCore, TuningBeyondTheCapacitiesIsRefused) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        static sCIspCmdCorvaneChAWBHistogramWeightEntry weights[7];
        for (uint32_t i = 0; i < 7; ++i) weights[i].lux = static_cast<uint16_t>(100 * (i + 1));
        // The lux values rise from 100 to 700 here, so the count alone causes these refusals. Four
        // nodes are taken further down, and the default table has six.
        const uint8_t nodeCounts[] = {0, 3, 7};
        for (uint8_t n : nodeCounts) EXPECT_EQ(awb.SetHistogramWeight(n, weights), -1) << int(n);
        weights[2].lux = 50;  // not increasing
        EXPECT_EQ(awb.SetHistogramWeight(5, weights), -1);
        // A refused table leaves the default nodes standing, both their count and their last
        // value.
        EXPECT_EQ(awb.luxNodeCount, 6);
        EXPECT_EQ(awb.luxNodes[5], 20000);

        sCIspCmdCorvaneChAWBProjectionPointEntry points[31];
        for (auto& p : points) p = {1000, 1000};
        EXPECT_EQ(awb.SetProjectionPoint(31, points), -1);
        EXPECT_EQ(awb.SetDaylightProjectionPoint(31, points), -1);
        // One coordinate below the lower limit refuses the whole list, though five points would
        // fit. The snow list further down is taken with a coordinate of 128.
        points[4] = {127, 1000};
        EXPECT_EQ(awb.SetProjectionPoint(5, points), -1);
        EXPECT_EQ(awb.SetSnowSceneProjectionPoint(7, points), -1);
        EXPECT_EQ(awb.projectionPoints[0][0], 1977);

        sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry lut[9];
        for (uint32_t i = 0; i < 9; ++i)
            lut[i] = {static_cast<uint16_t>(6000 - 400 * i), 4800, static_cast<uint16_t>(2500 + 500 * i)};
        EXPECT_EQ(awb.SetHistogramXToCCTLut(9, lut), -1);
        EXPECT_EQ(awb.SetHistogramXToCCTLut(0, lut), -1);
        // Eight entries fit, so only the order refuses this one: x has to fall along the table,
        // and here it goes from 5200 back up to 6000.
        lut[3].x = 6000;  // x rising
        EXPECT_EQ(awb.SetHistogramXToCCTLut(8, lut), -1);
        EXPECT_EQ(awb.x2CctLut[0][0], 5809);
        EXPECT_EQ(awb.x2CctCount, 8u);

        sCIspCmdCorvaneChAWBPostTintParamEntry tint[7] = {};
        EXPECT_EQ(awb.SetPostTintParam(7, tint), -1);
        const uint32_t xs[9] = {}, ys[9] = {};
        EXPECT_EQ(awb.SetCCMStrengthTuningTable(9, xs, ys), -1);
        EXPECT_EQ(awb.SetLowLightWPBlending(9, xs, ys), -1);
        EXPECT_EQ(awb.ccmStrength.count, 4u);

        // What fits is taken.
        weights[2].lux = 300;
        // The third node is back at 300, so the four nodes rise from 100 to 400 and the table
        // passes both the count and the order check.
        EXPECT_EQ(awb.SetHistogramWeight(4, weights), 0);
        EXPECT_EQ(awb.luxNodeCount, 4);
        sCIspCmdCorvaneChAWBProjectionPointEntry snow[2] = {{2000, 128}, {2100, 200}};
        EXPECT_EQ(awb.SetSnowSceneProjectionPoint(2, snow), 0);
        EXPECT_EQ(awb.snowSceneX[1], 2100);
    });
}

TEST(AWBCore, SwitchesAndHintsAsTheHostSetsThem) {
    Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        awb.SetSceneClassificationHint(false, true, {0x1234, 0.5f});
        // A history entry packs the low byte of the class above the confidence in 1/256 steps:
        // 0x1234 gives 0x34 and 0.5 gives 0x80.
        EXPECT_EQ(awb.sceneHintHistory[0], 0x3480);
        EXPECT_EQ(awb.sceneHintCount, 1);
        // With the hint above these make 32, which fills the history and wraps the write position
        // to 0. The confidence 2.0 is held at 0xFF, so the last slot reads 0x1FF.
        for (int i = 0; i < 31; ++i) awb.SetSceneClassificationHint(true, false, {1, 2.0f});
        EXPECT_EQ(awb.sceneHintCount, 0);
        EXPECT_EQ(awb.sceneHintHistory[31], 0x1FF);
        EXPECT_EQ(awb.snowHint, 1);
        awb.SetCCMDesatForSkinEnable(true, 128);
        // The strength is in 1/256 steps: 128 gives exactly 0.5, which a divisor of 255 would not.
        EXPECT_FLOAT_EQ(awb.ccmDesatStrength, 0.5f);
        sCIspCmdCorvaneChAWBProjectionPointEntry p[20];
        for (auto& q : p) q = {1000, 1000};
        EXPECT_EQ(awb.SetDaylightProjectionPoint(20, p), 0);
        EXPECT_EQ(awb.projectionPointCount, 20u);
        // The first argument is a channel index and 5 is the last one taken. The array is indexed
        // by version first and channel second.
        EXPECT_EQ(awb.SetFileVersionUpdate(6, 1, 2), -1);
        EXPECT_EQ(awb.SetFileVersionUpdate(5, 1, 2), 0);
        EXPECT_EQ(awb.fileVersion[1][5], 2u);
        awb.MinimalReset();
        EXPECT_EQ(awb.sceneHintCount, 0);
        EXPECT_EQ(awb.snowHint, 0);
    });
}

TEST(AWBCore, StatisticsAreasOutsideTheRecordAreNotUsed) {
    Camera c;
    c.run([&] {
        AWBStats s;
        CAWBAFERidez awb("AWBDev", nullptr);
        // The tile area would start 100 bytes before the record's end and run past it, so the core
        // keeps neither a pointer nor a tile count.
        s.put32(stathdr::kTileOffset, AWBStats::kBytes - 100);
        s.put16(stathdr::kTilesAcross, 200);  // beyond the maps
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
        EXPECT_EQ(awb.tileStats, nullptr);
        EXPECT_EQ(awb.tilesX, 0u);
        // With the offset valid again the area is used, but the 200 tiles across are cut to the 32
        // the maps hold. The header is read by SetStats, so each edit needs another call.
        s.put32(stathdr::kTileOffset, AWBStats::kTileAt);
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
        EXPECT_EQ(awb.tilesX, 32u);
        EXPECT_NE(awb.tileStats, nullptr);
        awb.SetStats(s.record(), nullptr, 100);  // shorter than a header
        EXPECT_EQ(awb.stats, nullptr);
    });
}

TEST(AWBCore, HardwareHistogramModeWithoutOneUsesTheTiles) {
    Camera c;
    c.run([&] {
        AWBStats s;
        CAWBAFERidez awb("AWBDev", nullptr);
        awb.InitialReset(false);
        Configure(awb);
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
        EXPECT_EQ(awb.hwChromaHist, nullptr);
        awb.ComputeAWBChromaHistogram(100, 256);
        uint64_t total = 0;
        for (auto& row : awb.currentHist)
            for (uint32_t v : row) total += v;
        EXPECT_GT(total, 0u);
        // A neutral scene lies on the border between bins 15 and 16 on both axes, so the four bins
        // around it are summed and rounding to either side passes.
        EXPECT_GT(awb.currentHist[15][15] + awb.currentHist[15][16] + awb.currentHist[16][15] + awb.currentHist[16][16],
                  0u);
    });
}

TEST(AWBCore, TapWindowAveragesAreClampedToTheStatisticsRange) {
    Camera c;
    c.run([&] {
        AWBReady ready;
        auto& [s, awb] = ready;
        ASSERT_NE(awb.tapStats, nullptr);
        // The offset of the window inside the record lets the lambda below write where the core
        // already points, with no new SetStats.
        const uint32_t tap = static_cast<uint32_t>(awb.tapStats - s.bytes.data());
        const auto window = [&](uint32_t r, uint32_t g, uint32_t b) {
            // The window holds three sums and, at +48, the number of samples. Each average is sum
            // / 10, so window(1000, ...) stands for an average of 1000, beyond the 8-bit range.
            s.put32(tap, r * 10);
            s.put32(tap + 16, g * 10);
            s.put32(tap + 32, b * 10);
            s.put32(tap + 48, 10);
        };
        window(1000, 100, 100);
        EXPECT_EQ(awb.ComputeNeutralTargetAWB(), 1);
        const float x1 = awb.whitePoint[0];
        // The white point is moved away first, so that the equality below can only come from a
        // fresh computation: an average of 1000 is clamped to 255 and gives the same bin.
        awb.whitePoint[0] = awb.whitePoint[1] = 15;
        window(255, 100, 100);
        awb.ComputeNeutralTargetAWB();
        EXPECT_EQ(awb.whitePoint[0], x1);
        EXPECT_EQ(awb.whitePoint[0], floorf(awb.whitePoint[0]));  // whole bins
        // The sample count is still 10, so it is the zero averages that leave no neutral target,
        // and the call returns 0.
        window(0, 0, 0);
        EXPECT_EQ(awb.ComputeNeutralTargetAWB(), 0);
    });
}

TEST(AWBCore, MetaDataCarriesGainsMatrixAndTemperature) {
    Camera c;
    c.run([&] {
        AWBReady ready;
        auto& [s, awb] = ready;
        s.fill(50, 100, 80);
        sAWBFrameInput f{};
        awb.Process(&f);
        sAWBMetaData m{};
        awb.GetMetaData(&m, nullptr);
        // The gains below are Q12 in the order red, green, green, blue: 100.5 / 50.5 gives 8151
        // and 100.5 / 80.5 gives 5114.
        EXPECT_EQ(m.state, 5);
        // Grey world on 100.5 / 50.5 and 100.5 / 80.5 (the cut's half step back).
        EXPECT_EQ(m.preGain[0], 8151);
        EXPECT_EQ(m.preGain[1], 4096);
        EXPECT_EQ(m.preGain[2], 4096);
        EXPECT_EQ(m.preGain[3], 5114);
        EXPECT_EQ(m.gain[0], 8151);  // calibration 1.0
        EXPECT_EQ(m.cct, awb.cct);
        EXPECT_EQ(m.gainRange, 8151);  // 8151 / 4096 in Q12
        // The frame input is all zero, so a lux of 0 is reported as level 1.
        EXPECT_EQ(m.luxLevel, 1u);
        EXPECT_EQ(m.stable, 1);
        // Each matrix row sums to 1.0 in Q12, which keeps grey grey. The tolerance of 2 allows for
        // rounding its three entries.
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(m.ccm[3 * r] + m.ccm[3 * r + 1] + m.ccm[3 * r + 2], 4096, 2);
        // A calibration of 1.25 on red at every temperature.
        awb.SensorCalBiasSet(13107, 16384, 13107, 16384);
        // No frame is processed in between: the bias is applied when the record is filled. The
        // gain is divided by it, 8151 / 0.8 = 10188 after truncation, and preGain stays as
        // estimated.
        awb.GetMetaData(&m, nullptr);
        EXPECT_EQ(m.gain[0], 10188);
        EXPECT_EQ(m.preGain[0], 8151);
    });
}

// The scheme is set before the reset, because only then does the reset keep the automatic one. The
// same grey tiles then run for 40 frames, giving the stepwise estimate time to settle within 3 %
// of unity.
TEST(AWBCore, AutomaticEstimateSettlesOnANeutralScene) {
    Camera c;
    c.run([&] {
        AWBStats s;
        CAWBAFERidez awb("AWBDev", nullptr);
        Configure(awb);
        awb.SetScheme(kAWBSchemeAuto);
        awb.MinimalReset();
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
        sAWBFrameInput f{};
        f.aeLux = 500;
        f.analogGain = f.digitalGain = f.ispGain = 256;
        f.sceneBrightness = 200;
        s.fill(60, 60, 60);
        uint8_t lastStable = 0;
        for (int frame = 0; frame < 40; ++frame) {
            awb.Process(&f);
            lastStable = awb.stable;
        }
        EXPECT_EQ(lastStable, 1);
        EXPECT_EQ(awb.internal.estimateValid, 1);
        EXPECT_NEAR(awb.wbGain[0], 4096, 4096 * 0.03);
        EXPECT_NEAR(awb.wbGain[2], 4096, 4096 * 0.03);
        EXPECT_EQ(awb.luxLevel, 500);
    });
}

}  // namespace
}  // namespace camtest
