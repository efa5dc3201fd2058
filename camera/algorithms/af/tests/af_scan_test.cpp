// The one-shot contrast scan driven frame by frame with the statistics of a
// Gaussian focus curve (peak P, width sigma, noise) at the lens position the
// core asked for: where it ends, its focus-done report and scan history,
// the modes' end positions, and the core's checks of what it is given.
#include <gtest/gtest.h>

#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::Lens;
using aftest::Scan;

TEST(AfScan, NinePositionsOverAGaussianEndAtItsPeak) {
    camtest::Camera c;
    c.run([&] {
        // 20, 29, ... 227 and the range's end, 235.
        for (int step = 20; step <= 236; step += 9) {
            const int p = step < 235 ? step : 235;
            Lens lens{static_cast<double>(p), 40, 0.002};
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            ASSERT_TRUE(s.core->FocusModeSet(1));
            ScanFlags f;
            f.newStats = true;
            s.Run(lens, f);
            EXPECT_NEAR(s.core->BestScanPos(), p, 2) << "P " << p;
            EXPECT_EQ(s.done, 1u);
            EXPECT_FALSE(s.core->IsOneShotFocusInProcess());
            EXPECT_EQ(s.core->LensRequest(), s.core->BestScanPos());
            // The frame after the end keeps the focused result, as the
            // host's AF section reports it.
            EXPECT_EQ(s.core->LastFocus().position, s.core->BestScanPos()) << "P " << p;
            EXPECT_GT(s.core->LastFocus().score, 0u) << "P " << p;
            EXPECT_GT(s.core->LastFocus().filterScore[2], 0u) << "P " << p;
            EXPECT_EQ(s.host->peakTrackingResultPosition, s.core->BestScanPos()) << "P " << p;
            // The history holds every measured position with its score.
            const unsigned n = s.core->ScanHistoryCount();
            ASSERT_GE(n, 3u);
            ASSERT_LE(n, 9u);
            for (unsigned i = 0; i < n; ++i) {
                EXPECT_EQ(s.core->ScanHistoryPosition(i), i == 8 ? 255 : 32 * i);
                EXPECT_GT(s.core->ScanScore(i), 0u);
            }
        }
    });
}

TEST(AfScan, OneWindowScanEndsAtTheSingleWindowEstimate) {
    camtest::Camera c;
    c.run([&] {
        for (int p = 30; p <= 225; p += 15) {
            Lens lens{static_cast<double>(p), 40, 0.002};
            lens.windows = 1;
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            s.core->PeakPredictionEnable(true);
            s.core->Parameters().qualityFloor = 0;
            ScanFlags f;
            f.newStats = true;
            s.Run(lens, f);
            EXPECT_NEAR(s.core->BestScanPos(), p, 2) << "P " << p;
            EXPECT_EQ(s.core->MatrixModeDebug().estimatorKind, 1u) << "P " << p;
            EXPECT_EQ(s.done, 1u);
        }
    });
}

// Detail in one filter bank, the others flat with noise, over the nine
// positions: a focus between the last two, nearer the last than the one
// before its peak, is judged on the measured curve (smoothed, its peak
// would sit on the last step with quality 0, and a flat bank's noise
// would decide). Nearer still to the last (245, 250) the measured curve
// rises to its end as well: the scan ends on the fit of its last three
// positions. One window through the single-window estimator, four
// through the multi-window one (matrix mode).
TEST(AfScan, OneBankFocusBetweenTheLastTwoPositionsEndsAtIt) {
    camtest::Camera c;
    c.run([&] {
        for (const bool matrix : {false, true})
            for (int p : {200, 226, 230, 235, 245, 250}) {
                Lens lens{static_cast<double>(p), 29, 0.005};  // the curve 32 wide, as the simulated bars give
                lens.windows = matrix ? 4 : 1;
                lens.sharpFilters = 1;
                Scan s;
                ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
                s.core->PeakPredictionEnable(true);
                if (matrix) {
                    ASSERT_TRUE(s.core->FocusModeSet(1));
                }
                ScanFlags f;
                f.newStats = true;
                s.Run(lens, f);
                EXPECT_NEAR(s.core->BestScanPos(), p, 2) << "P " << p << (matrix ? ", matrix" : "");
                EXPECT_FALSE(s.core->MatrixModeUsedOverrideDefaultPosition()) << "P " << p << ": a confident estimate";
                EXPECT_EQ(s.done, 1u);
            }
    });
}

// A trusted peak stands: one bank sharp at 128, the others rising to the
// scan's end (half their top below it, a fall a trusted peak would have):
// the estimate is the sharp bank's, not the end's fit.
TEST(AfScan, ATrustedPeakIsNotReplacedByARiseToTheEnd) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{128, 29, 0.002};
        lens.windows = 1;
        lens.sharpFilters = 1;
        lens.restRise = true;
        Scan s;
        ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        s.core->PeakPredictionEnable(true);
        ScanFlags f;
        f.newStats = true;
        s.Run(lens, f);
        EXPECT_NEAR(s.core->BestScanPos(), 128, 2);
        EXPECT_FALSE(s.core->MatrixModeUsedOverrideDefaultPosition());
    });
}

TEST(AfScan, EveryModeEndsWhereItShould) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            uint16_t mode;
            bool prediction, newStats, instant;
            int lo, hi;  // the accepted end
        } cases[] = {
            {0, false, false, false, 96, 96},   // the best measured position
            {0, true, false, false, 95, 125},   // the parabola, near 110
            {0, true, true, false, 108, 112},   // the Gaussian of the filter banks
            {1, false, false, false, 95, 125},  // the matrix estimator's parabolas
            {1, false, false, true, 192, 192},  // the last measured, where the early-out ended
        };
        for (const Case& c : cases) {
            Lens lens{110, 40, 0};
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            s.core->FocusModeSet(c.mode);
            s.core->PeakPredictionEnable(c.prediction);
            ScanFlags f;
            f.newStats = c.newStats;
            f.instant = c.instant;
            s.Run(lens, f);
            EXPECT_GE(s.core->BestScanPos(), c.lo) << c.mode << c.prediction << c.newStats << c.instant;
            EXPECT_LE(s.core->BestScanPos(), c.hi) << c.mode << c.prediction << c.newStats << c.instant;
            EXPECT_EQ(s.done, 1u);
        }
    });
}

// Matrix mode on a slave window ends at the weighted-sum estimators'
// position with the peak prediction off; weighted-sum mode without it
// ends at the best measured position.
TEST(AfScan, AMatrixScanOnASlaveWindowTakesTheWeightedSumEstimate) {
    camtest::Camera c;
    c.run([&] {
        for (const uint16_t mode : {0, 1}) {
            Lens lens{110, 40, 0.002};
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            ASSERT_TRUE(s.core->FocusModeSet(mode));
            s.core->SetSlaveWindowID(0);
            ScanFlags f;
            f.newStats = true;
            s.Run(lens, f);
            EXPECT_EQ(s.done, 1u) << mode;
            if (mode == 1) EXPECT_NEAR(s.core->BestScanPos(), 110, 3);
            else EXPECT_EQ(s.core->BestScanPos(), 96);
        }
    });
}

TEST(AfScan, EarlyOutAfterTwoFallsUnderTheThreshold) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{40, 30, 0};
        Scan s;
        s.core->SetEarlyOutParam(1, 0, 2, 56);
        s.Run(lens, ScanFlags{});
        // Peak at 32; 64 and 96 fall below 7/8 of it: the scan stops at 96.
        EXPECT_EQ(s.core->ScanHistoryCount(), 4u);
        EXPECT_EQ(s.core->BestScanPos(), 32);
        // Per filter bank: filter 3 falls twice, under its own threshold.
        Lens banks{40, 30, 0};
        Scan b;
        ASSERT_TRUE(b.core->AllocateAFHistoryBuffers(kHistoryBytes));
        b.core->SetEarlyOutParam(1, 0, 2, 56);
        ScanFlags nf;
        nf.newStats = true;
        b.Run(banks, nf);
        EXPECT_EQ(b.core->ScanHistoryCount(), 4u);
        EXPECT_EQ(b.core->MatrixModeDebug().earlyOutFlags[2], 1);
        EXPECT_EQ(b.core->MatrixModeDebug().earlyOutDropCounters[2], 2);
        // Without a threshold to fall under, the scan runs to its end.
        Scan d;
        ASSERT_TRUE(d.core->AllocateAFHistoryBuffers(kHistoryBytes));
        d.core->SetEarlyOutParam(1, 0, 2, 0);
        d.Run(banks, nf);
        EXPECT_EQ(d.core->ScanHistoryCount(), 9u);
        // A peak at position 0 never ends early.
        Lens low{0, 30, 0};
        Scan t;
        t.core->SetEarlyOutParam(1, 1, 2, 56);
        t.Run(low, ScanFlags{});
        EXPECT_EQ(t.core->ScanHistoryCount(), 9u);
        EXPECT_EQ(t.core->BestScanPos(), 0);
    });
}

// The default position the host sets stands for the estimate: one past
// the lens's range is refused and the one before kept, so the scan never
// ends outside 0..255.
TEST(AfScan, WithoutAnEstimateTheScanEndsAtTheDefaultPosition) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            uint16_t set;
            uint16_t end;
        };
        for (const Case k : {Case{42, 42}, Case{255, 255}, Case{256, 42}, Case{51502, 42}}) {
            // A flat scene: the filter banks give no peak.
            Lens flat{128, 1e9, 0};
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            s.core->FocusModeSet(1);
            s.core->MatrixModeConfigSet(75, 2, 56, 20, k.set);
            ScanFlags f;
            f.newStats = true;
            f.vorlex = true;  // the best-position analysis has no estimate either
            s.Run(flat, f);
            EXPECT_EQ(s.core->BestScanPos(), k.end) << "set " << k.set;
            EXPECT_TRUE(s.core->MatrixModeUsedOverrideDefaultPosition());
            uint16_t a, b, cc, d, e;
            s.core->MatrixModeConfigGet(&a, &b, &cc, &d, &e);
            EXPECT_EQ(e, k.end) << "set " << k.set;
        }
    });
}

TEST(AfScan, TheHostsSearchPositionsBoundTheScan) {
    camtest::Camera c;
    c.run([&] {
        Scan s;
        uint8_t pos[256];
        uint16_t n = 0;
        s.core->GetSearchPosition(pos, n);
        ASSERT_EQ(n, 9);
        EXPECT_EQ(pos[1], 32);
        EXPECT_EQ(pos[8], 255);
        for (unsigned i = 0; i < 256; ++i) pos[i] = static_cast<uint8_t>(i);
        EXPECT_FALSE(s.core->SetSearchPosition(pos, 257));
        ASSERT_TRUE(s.core->SetSearchPosition(pos, 256));
        Lens lens{300, 40, 0};  // rising all the way: no early end
        s.Run(lens, ScanFlags{});
        EXPECT_EQ(s.core->ScanHistoryCount(), 256u);
        EXPECT_EQ(s.core->BestScanPos(), 255);
        EXPECT_EQ(s.done, 1u);
    });
}

TEST(AfScan, StateAndIntakeChecks) {
    camtest::Camera c;
    c.run([&] {
        Scan s;
        EXPECT_TRUE(s.core->CanSetOneShotSearchPositions());
        s.core->SingleAF(false);
        EXPECT_EQ(s.core->OneShotStateGet(), kOneShotRequested);
        EXPECT_TRUE(s.core->CanSetOneShotSearchPositions());
        Lens lens{128, 40, 0};
        const aftest::StatsRig r = lens.At(0);
        ASSERT_TRUE(s.core->SetStats(r.Stats(), r.Bytes()));
        s.core->ProcessSingleAF(ScanFlags{});
        EXPECT_FALSE(s.core->CanSetOneShotSearchPositions());
        EXPECT_TRUE(s.core->AbortFocus());
        EXPECT_FALSE(s.core->IsOneShotFocusInProcess());
        EXPECT_FALSE(s.core->TakeFocusDone());
        // A buffer too short for the window records its blocks push back.
        aftest::StatsRig bad = lens.At(0);
        EXPECT_FALSE(s.core->SetStats(bad.Stats(), bad.Bytes() - 1));
        bad.U16(0xAC, 1);
        EXPECT_FALSE(s.core->SetStats(bad.Stats(), bad.Bytes()));
        EXPECT_FALSE(s.core->SetStats(nullptr, 1 << 20));
        EXPECT_FALSE(s.core->SetStats(r.Stats(), r.Bytes(), bad.Stats(), bad.Bytes()));
        // Nothing of a refused frame's buffer is read.
        s.core->ComputeWeightedAFScore(s.host.get(), nullptr, true, false, false, false);
        EXPECT_EQ(s.core->FrameScores().score[0], 0u);
        EXPECT_EQ(s.core->WindowsInUse(), 0);
        EXPECT_EQ(camtest::Camera::count("hold no AF window records"), 4u);
        EXPECT_FALSE(s.core->FocusModeSet(2));
        s.core->SetInitialPosition(77);
        s.core->SetInitialPosition(256);
        EXPECT_EQ(s.core->BestScanPos(), 0);
        EXPECT_EQ(camtest::Camera::count("Unexpected value: 0x0100; resetting to 0"), 1u);
        s.core->SetInitialPosition(77);
        EXPECT_EQ(s.core->BestScanPos(), 77);
        // The buffers are taken once; a second request keeps them.
        EXPECT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        EXPECT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        EXPECT_TRUE(s.core->HistoryAllocated());
    });
}

TEST(AfScan, GravityOfTheScansFirstPositionsGivesItsLargestAngle) {
    camtest::Camera c;
    c.run([&] {
        CMotionService motion("Motion", nullptr, 0, 0);
        sMotionDataMeta m{};
        m.packetType = 2;
        m.gravity[2] = 1;
        ASSERT_EQ(motion.AddMotionData(&m), 0);
        Lens lens{128, 40, 0};
        Scan s;
        ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        s.core->SingleAF(false);
        for (int i = 0; i < 5; ++i) s.Frame(lens, ScanFlags{});
        m.gravity[2] = 0, m.gravity[0] = -1;  // turned a quarter
        motion.AddMotionData(&m);
        for (s.frames = 0; s.frames < 30 && s.done == 0; ++s.frames) s.Frame(lens, ScanFlags{});
        float angle = 0;
        s.core->GetAfMaxScanAngle(&angle);
        EXPECT_FLOAT_EQ(angle, 1.57079633f);
        // A scan that ends at its first position measures no angle.
        uint8_t one = 40;
        ASSERT_TRUE(s.core->SetSearchPosition(&one, 1));
        s.done = 0;
        s.Run(lens, ScanFlags{});
        s.core->GetAfMaxScanAngle(&angle);
        EXPECT_EQ(angle, 0);
    });
}

TEST(AfScan, TensorSettingsDebugAndRegionType) {
    camtest::Camera c;
    c.run([&] {
        Scan s;
        const uint8_t pos[4] = {10, 20, 40, 80};
        ASSERT_TRUE(
            s.core->TensorModeConfigSet(500, true, 7, TopWindowsMedian, 30, true, 9, pos, 4, 60, true, true, 2));
        const MatrixFocusParameters& p = s.core->Parameters();
        EXPECT_EQ(p.qualityFloor, 500);
        EXPECT_EQ(p.jitterLuxThreshold, 9);
        EXPECT_EQ(p.tensorPositionCount, 4u);
        EXPECT_EQ(p.tensorPositions[3], 80);
        EXPECT_EQ(p.tensorPositionSteps[1], 15);  // (40 - 10) / 2
        EXPECT_EQ(p.farStartMediumStep, 1);
        uint8_t many[257] = {};
        EXPECT_FALSE(s.core->TensorModeConfigSet(1, false, 0, BestWindow, 0, false, 5, many, 257, 75, false, false, 0));
        EXPECT_EQ(p.tensorPositionCount, 4u);
        EXPECT_EQ(camtest::Camera::count("257 tensor positions, at most 256"), 1u);
        // A matrix scan fills the debug record the getter copies.
        ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        ASSERT_TRUE(s.core->FocusModeSet(1));
        Lens lens{100, 40, 0};
        ScanFlags f;
        f.newStats = true;
        s.Run(lens, f);
        uint32_t peaks[16];
        uint8_t weight[16], index[16];
        uint16_t positions[20], final = 0, windows = 0, count = 0;
        std::unique_ptr<uint64_t[]> banks{new uint64_t[320]};
        s.core->MatrixModeDebugGet(peaks, weight, index, positions, banks.get(), &final, &windows, &count);
        EXPECT_EQ(final, s.core->MatrixModeDebug().finalPosition);
        EXPECT_EQ(count, s.core->MatrixModeDebug().scanPositionCount);
        EXPECT_EQ(positions[1], s.core->MatrixModeDebug().scanPositions[1]);
        s.core->MatrixModeDebugGet(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Matrix mode with every window weighted: 1; one weight 0: 0.
        EXPECT_EQ(s.core->GetSingleAFRoiType(), 1);
        uint8_t w[16];
        memset(w, 255, sizeof w);
        w[7] = 0;
        s.core->SetWindowWeight(w);
        EXPECT_EQ(s.core->GetSingleAFRoiType(), 0);
        s.core->FocusModeSet(0);
        EXPECT_EQ(s.core->GetSingleAFRoiType(), 0);
        aftest::StatsRig r = lens.At(100);
        r.U32(280, 0x00400040);  // a face region
        ASSERT_TRUE(s.core->SetStats(r.Stats(), r.Bytes()));
        EXPECT_EQ(s.core->GetSingleAFRoiType(), 2);
        s.core->FocusModeSet(1);
        EXPECT_EQ(s.core->GetSingleAFRoiType(), 2);
    });
}

// The matrix scan's tensor estimate: a restricted scan takes every
// window's peak (the all-windows rule, marked as a fallback), a plain one
// its confident windows.
TEST(AfScan, ARestrictedMatrixScanTakesEveryWindowsPeak) {
    camtest::Camera c;
    c.run([&] {
        for (const bool restricted : {false, true}) {
            Lens lens{110, 40, 0.002};
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            ASSERT_TRUE(s.core->FocusModeSet(1));
            ScanFlags f;
            f.newStats = true;
            f.restricted = restricted;
            s.Run(lens, f);
            EXPECT_EQ(s.done, 1u);
            EXPECT_NEAR(s.core->BestScanPos(), 110, 3) << restricted;
            EXPECT_EQ(s.core->MatrixModeUsedOverrideDefaultPosition(), restricted);
        }
    });
}

// An adaptive matrix scan chooses each window's bank from the wider set:
// with the bank set limited and detail in bank 0 alone, bank 0 (the
// narrow set has only banks 2 and 3, flat here).
TEST(AfScan, AnAdaptiveMatrixScanChoosesFromTheWiderBankSet) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{150, 25, 0.002};
        lens.sharpFilters = 1;
        Scan s;
        ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        ASSERT_TRUE(s.core->FocusModeSet(1));
        s.core->Parameters().limitBankSet = true;
        ScanFlags f;
        f.newStats = f.curveStep = true;
        s.Run(lens, f);
        EXPECT_EQ(s.done, 1u);
        EXPECT_NEAR(s.core->BestScanPos(), 150, 3);
        for (unsigned w = 0; w < lens.windows; ++w) EXPECT_EQ(s.core->MatrixModeDebug().windowBestBank[w], 0u) << w;
    });
}

TEST(AfScan, AdaptiveStepsFollowTheCurve) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            uint32_t frameRate;
            int16_t steps[3];
            int16_t min, mid, max, increment;
        } cases[] = {
            {30 * 256, {4, 8, 16}, 8, 16, 25, 2},
            {60 * 256, {4, 8, 40}, 8, 40, 40, 10},
            {0, {4, 8, 16}, 8, 16, 16, 2},       // no frame rate: F = 1
            {30 * 256, {0, 0, 0}, 1, 1, 25, 2},  // no step of 0
        };
        for (const Case& cs : cases) {
            Lens lens{300, 60, 0};  // rising all the way up
            lens.frameRate = cs.frameRate;
            for (int i = 0; i < 3; ++i) lens.steps[i] = cs.steps[i];
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            ScanFlags f;
            f.newStats = f.curveStep = true;
            s.core->SingleAF(false);
            s.Frame(lens, f);
            s.Frame(lens, f);
            const AdaptiveSteps& st = s.core->Steps();
            EXPECT_EQ(st.minStep, cs.min);
            EXPECT_EQ(st.midStep, cs.mid);
            EXPECT_EQ(st.maxStep, cs.max);
            EXPECT_EQ(st.increment, cs.increment);
            EXPECT_EQ(st.direction, 1);
            for (s.frames = 0; s.frames < 300 && s.done == 0; ++s.frames) s.Frame(lens, f);
            // The upward scan ends where it measures 255, every step forward.
            EXPECT_EQ(s.done, 1u);
            const unsigned n = s.core->ScanHistoryCount();
            EXPECT_EQ(s.core->ScanHistoryPosition(n - 1), 255);
            for (unsigned i = 1; i < n; ++i)
                EXPECT_GT(s.core->ScanHistoryPosition(i), s.core->ScanHistoryPosition(i - 1)) << i;
        }
    });
}

TEST(AfScan, AdaptiveScanSlowsDownOverThePeak) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{150, 25, 0};
        Scan s;
        ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
        s.core->PeakPredictionEnable(true);
        ScanFlags f;
        f.newStats = f.curveStep = true;
        s.Run(lens, f);
        EXPECT_EQ(s.done, 1u);
        EXPECT_NEAR(s.core->BestScanPos(), 150, 3);
        // Smaller steps near the peak than on the way up.
        const unsigned n = s.core->ScanHistoryCount();
        int smallest = 255;
        for (unsigned i = 1; i < n; ++i) {
            const int d = s.core->ScanHistoryPosition(i) - s.core->ScanHistoryPosition(i - 1);
            if (s.core->ScanHistoryPosition(i) > 100 && s.core->ScanHistoryPosition(i) < 200)
                smallest = d < smallest ? d : smallest;
        }
        EXPECT_LT(smallest, 25);
    });
}

}  // namespace
