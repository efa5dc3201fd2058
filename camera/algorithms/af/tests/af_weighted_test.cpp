// This generation's weighted AF scores from window records laid as the
// statistics lay them: the slots' scales per quad, the packed windows, the
// floating, face and slave windows, the luminance normalisation of a
// restarted scan, the Bayer-to-luma coefficients, the Vorlex score and the
// sixteen-frame history.
#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_ridez.h"
#include "camera/algorithms/af/tests/af_stats_rig.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::StatsRig;

// Pairs a core with the host block that its scores are reported to. Both last as long as the
// object, so a test can score several records in a row and see what one frame leaves for the next.
struct Core {
    std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
    std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};

    // SetStats has to come first, since the score is computed from the record it hands over.
    // ASSERT_TRUE needs a function returning void, and when it fails it leaves Score only, not the
    // calling test.
    void Score(const StatsRig& r, bool newStats = true, bool vorlex = false, CSensorTuningParam* tuning = nullptr) {
        ASSERT_TRUE(core->SetStats(r.Stats(), r.Bytes()));
        core->ComputeWeightedAFScore(host.get(), tuning, newStats, false, false, vorlex);
    }
};

// Gives every filter in use its own value, so a slot fed from the wrong filter or scaled by the
// wrong power of two shows up as a wrong number.
TEST(AfWeighted, SlotsPerQuadOverTheWindowsInUse) {
    camtest::Camera c;
    c.run([&] {
        Core t;
        // A non-zero start proves that the score writes 0 for a window that is off, instead of
        // leaving its host entry alone.
        for (uint64_t& v : t.host->windowAFScores) v = 7;
        StatsRig r;
        r.Window(1, 64, 64);  // 1,024 quads
        // Filter indices 0 to 3 are the colour planes and 4 to 7 are luma filters 0 to 3, so index
        // 6 is luma filter 2 and index 4 is the one behind the window's main score.
        r.Filter(1, 4, 1000), r.Filter(1, 0, 3), r.Filter(1, 6, 5), r.Filter(1, 3, 1);
        // At the default size the luma scale cancels out: 500 goes in and 500 comes out, which
        // means 2^21 quads. The later tests rely on this to read filter values directly as scores.
        r.Window(3);
        r.Filter(3, 4, 500);
        uint8_t w[16] = {};
        w[1] = 1, w[3] = 3;
        t.core->SetWindowWeight(w);
        t.Score(r);
        // Window 0 off: window 1 is packed entry 0, window 3 entry 1.
        const AFFrameScores& s = t.core->FrameScores();
        // The first index is 0 for the main score and 1 + slot for the slots; the second is the
        // packed entry. The host arrays below are indexed by window number instead, so window 3 is
        // entry 1 here but element 3 there.
        EXPECT_EQ(s.windowScore[0][0], 2048000u);  // luma filter 0 x 2^21 / 1,024
        EXPECT_EQ(s.windowScore[1][0], 10240u);    // slot 0: luma filter 2
        EXPECT_EQ(s.windowScore[7][0], 786432u);   // slot 6: plane 0 x 2^28 / 1,024
        EXPECT_EQ(s.windowScore[10][0], 262144u);  // slot 9: plane 3
        EXPECT_EQ(s.windowScore[0][1], 500u);
        EXPECT_EQ(s.windowScore[0][2], 0u);
        EXPECT_EQ(t.core->WindowsInUse(), 2);
        EXPECT_EQ(t.core->ActiveWindowCount(), 2);
        EXPECT_FALSE(t.core->WindowState(0).inUse);
        EXPECT_TRUE(t.core->WindowState(3).inUse);
        // The frame: weighted by 1 and 3.
        EXPECT_EQ(t.core->FrameScore(), (2048000u + 3 * 500u) / 4);
        EXPECT_EQ(s.score[0], t.core->FrameScore());
        // Window 3 has no plane 0 value yet still counts with its weight: (1 x 786,432 + 3 x 0) /
        // 4 = 196,608.
        EXPECT_EQ(t.core->SlotAverage(6), 786432u / 4);
        EXPECT_EQ(t.core->SlotAverage(4), 0u);
        EXPECT_EQ(t.host->windowAFScores[0], 0u);
        EXPECT_EQ(t.host->windowAFScores[1], 2048000u);
        EXPECT_EQ(t.host->windowSlot9Scores[1], 262144u);
        EXPECT_EQ(t.host->windowAFScores[3], 500u);
        EXPECT_EQ(t.host->afValid, 1);
        // The older statistics: luma filters 2 and 3 summed.
        r.Filter(1, 7, 2);
        t.Score(r, false);
        EXPECT_EQ(t.core->FrameScores().windowScore[0][0], 10240u + 4096u);
        // Slot 2 carries luma filter 0 in the new statistics; in the older ones it reads 0
        // although the record still holds 1000 there.
        EXPECT_EQ(t.core->FrameScores().windowScore[3][0], 0u);
        EXPECT_EQ(t.host->windowAFScores[1], 14336u);
        // No quads, no weight: 0, never a division by zero.
        r.Window(1, 1, 3);
        // Window 1 keeps its weight of 1 but has no whole quad. Window 3 must drop out, or its 500
        // would hold the frame at (0 + 3 x 500) / 4 = 375.
        w[3] = 0;
        t.core->SetWindowWeight(w);
        t.Score(r);
        EXPECT_EQ(t.core->FrameScores().windowScore[0][0], 0u);
        EXPECT_EQ(t.core->FrameScore(), 0u);
    });
}

// FrameScore stays the plain average while score[0] follows the window that steers the scan: the
// slave window if set, else the face window, else the average.
TEST(AfWeighted, FloatingFaceAndSlaveWindowsScoreApart) {
    camtest::Camera c;
    c.run([&] {
        Core t;
        StatsRig r;
        const uint64_t score[3] = {100, 700, 300};
        // The 1 in plane 1 comes out in slot 7 as 2^28 / 2^21 = 128.
        for (unsigned w = 0; w < 3; ++w) r.Window(w), r.Filter(w, 4, score[w]), r.Filter(w, 1, 1);
        r.U16(256, 1);  // floating window 1
        t.Score(r);
        EXPECT_EQ(t.core->FloatingScore(), 700u);
        EXPECT_EQ(t.core->FloatingSlot(2), 700u);
        EXPECT_EQ(t.core->FloatingSlot(7), 128u);
        EXPECT_EQ(t.host->windowAFScores[1], 0u);
        EXPECT_EQ(t.host->windowSlot9Scores[1], 0u);
        // No weights are set, so the remaining windows count equally: (100 + 300) / 2.
        EXPECT_EQ(t.core->FrameScore(), 200u);  // windows 0 and 2
        EXPECT_EQ(t.core->FrameScores().score[0], 200u);
        // A face region: window 2 is the scan's score.
        r.U32(280, 0x00400040), r.U16(250, 2);
        t.Score(r);
        EXPECT_EQ(t.core->FaceScore(), 300u);
        EXPECT_EQ(t.core->FrameScores().score[0], 300u);
        EXPECT_EQ(t.core->FrameScore(), 200u);
        // A slave window goes before the face.
        t.core->SetSlaveWindowID(0);
        t.Score(r);
        EXPECT_EQ(t.core->SlaveScore(), 100u);
        EXPECT_EQ(t.core->FrameScores().score[0], 100u);
        t.core->ResetSlaveWindowID();
        // Only the region is cleared; the face window number 2 stays in the record. The face score
        // falls to 0 all the same, so it is the region that turns the face window on.
        r.U32(280, 0);
        t.Score(r);
        EXPECT_EQ(t.core->FaceScore(), 0u);
        EXPECT_EQ(t.core->FrameScores().score[0], 200u);
    });
}

TEST(AfWeighted, ARestartedScanNormalisesASaturatedWindowForTheWholeScan) {
    camtest::Camera c;
    c.run([&] {
        // With 2^21 quads the luma scale is 1, so the filter value 2^30 is also the score without
        // normalisation.
        const uint32_t quads = 1u << 21;
        auto frame = [&](uint32_t valid) {
            StatsRig r;
            r.Window(0);
            r.U16(292, 1);  // window 0's counts are valid
            r.Counts(0, quads, valid);
            r.Filter(0, 4, 1ull << 30);
            // Mean 16 and mean square 260 over the quads: S is 2^25, and S^2 over the 2^21 quads
            // is 2^29.
            r.Sum(0, 4, uint64_t{quads} * 16, uint64_t{quads} * 260);
            return r;
        };
        const StatsRig saturated = frame(quads / 100 * 95), clear = frame(quads);
        for (bool restart : {true, false}) {
            Core t;
            t.core->SingleAF(restart);
            t.Score(saturated);
            EXPECT_NEAR(t.core->WindowState(0).percent[4], 95.0f, 0.01f);
            EXPECT_EQ(t.core->WindowState(0).normalise, restart);
            // 2^51 over (S^2 / M + 1) = 2^29 + 1, or over M.
            EXPECT_EQ(t.core->FrameScore(), restart ? 4194303u : 1u << 30) << restart;
            // The first call arms the scan and the second counts an entry. The clear frame is
            // therefore scored at count 1, where the choice made at count 0 must still hold in
            // both directions.
            t.core->ProcessSingleAF(ScanFlags{});
            t.core->ProcessSingleAF(ScanFlags{});
            ASSERT_EQ(t.core->ScanHistoryCount(), 1u);
            t.Score(clear);
            EXPECT_EQ(t.core->WindowState(0).normalise, restart);
            EXPECT_EQ(t.core->FrameScore(), restart ? 4194303u : 1u << 30) << restart;
        }
        // The bound: just under 96 % valid is normalised, 96 % is not.
        for (uint32_t valid : {2013200u, 2013266u}) {  // 95.997 %, 96.000 %
            Core t;
            t.core->SingleAF(true);
            t.Score(frame(valid));
            EXPECT_EQ(t.core->WindowState(0).normalise, valid < 2013266u) << valid;
        }
        // Without a valid-counts bit every percentage is 100.
        Core t;
        t.core->SingleAF(true);
        // The record says 0 valid quads; with the bit cleared that count must be ignored, or the
        // window would read 0 % and be normalised.
        StatsRig r = frame(0);
        r.U16(292, 0);
        t.Score(r);
        EXPECT_EQ(t.core->WindowState(0).percent[0], 100.0f);
        EXPECT_EQ(t.core->WindowState(0).normalise, 0);
    });
}

TEST(AfWeighted, BayerToLumaCoefficientsFollowThePlanesOrFallBack) {
    camtest::Camera c;
    c.run([&] {
        CSensorTuningParam tuning("SensorTuning", nullptr);
        const uint32_t quads = 1u << 21;
        // The mean is fixed at 16, so the argument alone sets the variance: 260 - 256 = 4, or 256
        // - 256 = 0.
        auto planes = [&](uint64_t square) {
            StatsRig r;
            for (unsigned w = 0; w < 4; ++w) {
                r.Window(w);
                for (unsigned p = 0; p < 5; ++p) r.Sum(w, p, uint64_t{quads} * 16, uint64_t{quads} * square);
            }
            return r;
        };
        Core t;
        // Equal planes of mean 16, deviation 2: a third each.
        t.Score(planes(260), true, false, &tuning);
        EXPECT_EQ(t.core->WindowState(0).means[2], 16.0f);
        EXPECT_FLOAT_EQ(t.core->WindowState(0).planeWeights[0], 1.0f / 3);
        // This points into the tuning's own configuration, so the later checks through it see what
        // each score stored there. Coefficients are in units of 1/16,384: a third is 5461.
        const int16_t* y = tuning.GetAfStatsConfig()->bayer2Y;
        EXPECT_EQ(y[0], 5461);
        EXPECT_EQ(y[1], 5461);
        EXPECT_EQ(y[2], 5461);
        // Flat planes (no deviation): the configuration's defaults.
        t.Score(planes(256), true, false, &tuning);
        EXPECT_EQ(t.core->Bayer2Y()[0], 5461);
        EXPECT_EQ(t.core->Bayer2Y()[1], 5461);
        const int16_t base[3] = {3483, 11718, 1183};
        // Replaces the 5461s that the first score stored, so the next flat frame shows that the
        // fallback is read from the configuration.
        tuning.SetAfStatsConfigBayer2YCoeff(&base[0], &base[1], &base[2]);
        t.Score(planes(256), true, false, &tuning);
        EXPECT_EQ(y[0], 3483);
        EXPECT_EQ(y[1], 11718);
        EXPECT_EQ(y[2], 1183);
        // Without a tuning the base configuration's.
        t.Score(planes(260));
        EXPECT_EQ(t.core->Bayer2Y()[0], 5461);
        t.Score(planes(256));
        // The preceding score gave 5461; a flat frame goes back to the base value and does not
        // keep the last result.
        EXPECT_EQ(t.core->Bayer2Y()[1], 11718);
    });
}

TEST(AfWeighted, VorlexScoresTheFocusValuesWithoutTheLargest) {
    camtest::Camera c;
    c.run([&] {
        Core t;
        StatsRig r;
        for (unsigned w = 0; w < 16; ++w) r.Window(w), r.FocusValue(w, 0, 10 * (w + 1)), r.Filter(w, 4, 9);
        t.Score(r, true, true);
        // Windows 0 to 14 hold 10 to 150, which add up to 1200. Window 15's 160 is not counted, so
        // 150 is the largest and the other 14 average 75.
        EXPECT_EQ(t.core->FrameScore(), (1200u - 150u) / 14);
        EXPECT_EQ(t.core->FrameScoreHistory(0), 75u);
        EXPECT_EQ(t.host->windowAFScores[14], 150u);
        EXPECT_EQ(t.host->windowAFScores[15], 0u);
        EXPECT_EQ(t.core->WindowState(3).focusValues[0], 40u);
        t.Score(r, true, false);
        EXPECT_EQ(t.core->FrameScore(), 9u);
    });
}

// Each frame scores 1000 + i, so a history entry tells which frame wrote it.
TEST(AfWeighted, OnlyAScansFirstSixteenFramesAreKept) {
    camtest::Camera c;
    c.run([&] {
        Core t;
        uint8_t pos[20];
        for (unsigned i = 0; i < 20; ++i) pos[i] = static_cast<uint8_t>(10 * i);
        ASSERT_TRUE(t.core->SetSearchPosition(pos, 20));
        t.core->SingleAF(false);
        // The first frame arms the scan; frame i then scores at count i - 1.
        for (unsigned i = 0; i < 18; ++i) {
            StatsRig r;
            r.Window(0), r.Filter(0, 4, 1000 + i), r.Filter(0, 5, 1);
            t.Score(r);
            t.core->ProcessSingleAF(ScanFlags{});
        }
        EXPECT_EQ(t.core->ScanHistoryCount(), 17u);
        // Frames 0 and 1 both score at count 0, so entry 0 ends as 1001. Frame 17 scores at count
        // 16, past the last entry: it shows in FrameScore but is not stored.
        for (unsigned e = 0; e < 16; ++e) EXPECT_EQ(t.core->FrameScoreHistory(e), 1001u + e) << e;
        EXPECT_EQ(t.core->FrameScore(), 1017u);
        EXPECT_EQ(t.core->FrameScoreHistory(16), 0u);
    });
}

}  // namespace
