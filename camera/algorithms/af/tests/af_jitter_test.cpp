// The one-shot scan's jitter phase over a Gaussian focus curve: where the
// three measurements send the scan (behind, ahead going on from them, from
// an end), its bounds, the narrow scan, and the restart on a window change.
#include <gtest/gtest.h>

#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::Lens;
using aftest::Scan;

ScanFlags JitterFlags(uint8_t hint = 0) {
    ScanFlags f;
    f.newStats = f.curveStep = f.jitterAF = true;
    f.directionHint = hint;
    return f;
}

// A scan from lens position `from`, frames until focused.
struct JitterScan : Scan {
    explicit JitterScan(uint16_t from) {
        EXPECT_TRUE(core->AllocateAFHistoryBuffers(kHistoryBytes));
        core->SetInitialPosition(from);
        core->PeakPredictionEnable(true);
        md->lensPosition = from;
    }
};

TEST(AfJitter, ThreeMeasurementsDecideTheDirectionAndTheScanFindsThePeak) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            double peak;
            uint16_t from;
            uint8_t hint;
            int8_t direction;  // the scan's after the jitter
            bool carried;      // it goes on from the jitter's three
        } cases[] = {
            {60, 120, 1, -1, false},  // falling up: the peak is behind
            {200, 60, 1, 1, true},    // rising up: on from the jitter
            {60, 160, 2, -1, true},   // rising down
            {200, 140, 2, 1, false},  // falling down
        };
        for (const Case& cs : cases) {
            Lens lens{cs.peak, 30, 0};
            lens.steps[0] = 10, lens.steps[1] = 20, lens.steps[2] = 40;
            JitterScan s(cs.from);
            const ScanFlags f = JitterFlags(cs.hint);
            s.core->SingleAF(false);
            s.Frame(lens, f);
            EXPECT_EQ(s.core->OneShotStateGet(), kOneShotJitter);
            const JitterState& j = s.core->Jitter();
            const int dir = cs.hint == 1 ? 1 : -1;
            EXPECT_EQ(j.step, 20);
            EXPECT_EQ(j.positions[1], cs.from + 20 * dir);
            EXPECT_EQ(j.positions[2], cs.from + 40 * dir);
            // Centre twice (the lens settles), then the two beside it.
            uint16_t lensAt[3];
            for (int i = 0; i < 3; ++i) {
                lensAt[i] = s.md->lensPosition;
                s.Frame(lens, f);
            }
            EXPECT_EQ(lensAt[0], cs.from);
            EXPECT_EQ(lensAt[1], j.positions[1]);
            EXPECT_EQ(lensAt[2], j.positions[2]);
            EXPECT_EQ(s.core->OneShotStateGet(), kOneShotScanning) << cs.peak;
            EXPECT_TRUE(j.decided);
            EXPECT_EQ(s.core->Steps().direction, cs.direction) << cs.peak;
            EXPECT_EQ(j.continueFromJitter, cs.carried) << cs.peak;
            if (cs.carried) {
                EXPECT_EQ(s.core->ScanHistoryCount(), 3u);
                for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(s.core->ScanHistoryPosition(i), j.positions[i]);
            }
            for (s.frames = 0; s.frames < 300 && s.done == 0; ++s.frames) s.Frame(lens, f);
            EXPECT_EQ(s.done, 1u);
            EXPECT_NEAR(s.core->BestScanPos(), cs.peak, 4) << cs.peak;
            if (cs.carried) {
                // The jitter's three lead the history, each once.
                EXPECT_GT((s.core->ScanHistoryPosition(3) - s.core->ScanHistoryPosition(2)) * dir, 0);
                for (unsigned i = 1; i < s.core->ScanHistoryCount(); ++i)
                    EXPECT_NE(s.core->ScanHistoryPosition(i), s.core->ScanHistoryPosition(i - 1)) << i;
            }
        }
    });
}

// The jitter's target is the lens request and the reported position only
// when the adaptive steps and the jitter both hand over; otherwise the
// one-shot getter reports the scan's own (none yet: 0xFFFF).
TEST(AfJitter, TheJitterHandsItsTargetOverWithBothFlags) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{60, 30, 0};
        lens.steps[0] = 10, lens.steps[1] = 20, lens.steps[2] = 40;
        JitterScan s(120);
        const ScanFlags f = JitterFlags(1);
        s.core->SingleAF(false);
        const JitterState& j = s.core->Jitter();
        for (uint16_t want : {120, 140, 160}) {
            s.Frame(lens, f);
            ASSERT_EQ(s.core->OneShotStateGet(), kOneShotJitter);
            EXPECT_EQ(j.lensTarget, want);
            EXPECT_EQ(s.md->lensPosition, want);
            EXPECT_EQ(s.host->reportedPosition, want);
            for (bool a : {false, true}) {
                sAFMetaData md{};
                sCIspMetaDataSharedAF host{};
                s.core->GetMetaData(&md, &host, a, !a);
                EXPECT_EQ(host.reportedPosition, 0xFFFF) << a;
            }
        }
    });
}

// One curve falling is enough: filter 4's windows carry no vote weight
// here, filter 3's say the peak lies behind the downward jitter.
TEST(AfJitter, EitherFilterFallingSendsTheScanBack) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{220, 30, 0};
        JitterScan s(170);
        float a[16], b[16];
        for (int i = 0; i < 16; ++i) a[i] = 1, b[i] = 0;
        ASSERT_TRUE(s.core->SetOneShotJitterWinWeights(a, b, 16));
        const ScanFlags f = JitterFlags(2);
        s.core->SingleAF(false);
        for (int i = 0; i < 4; ++i) s.Frame(lens, f);
        ASSERT_TRUE(s.core->Jitter().decided);
        EXPECT_GT(s.core->Jitter().voteSums[0], 0);  // filter 3 falls
        EXPECT_EQ(s.core->Jitter().voteSums[2] + s.core->Jitter().voteSums[3], 0);
        EXPECT_EQ(s.core->Steps().direction, 1);
        EXPECT_FALSE(s.core->Jitter().startAt255);
    });
}

TEST(AfJitter, AJitterPastTheRangeStartsFromThatEnd) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{128, 30, 0};
        lens.steps[0] = 10, lens.steps[1] = 20, lens.steps[2] = 40;
        for (uint16_t from : {250, 10}) {
            JitterScan s(from);
            const ScanFlags f = JitterFlags(from > 128 ? 1 : 2);
            s.core->SingleAF(false);
            s.Frame(lens, f);
            // Nothing measured: the scan starts at the end, away from it.
            EXPECT_EQ(s.core->OneShotStateGet(), kOneShotScanning);
            EXPECT_EQ(s.core->ScanHistoryCount(), 0u);
            EXPECT_EQ(s.md->lensPosition, from > 128 ? 255 : 0);
            EXPECT_EQ(s.core->Steps().direction, from > 128 ? -1 : 1);
            EXPECT_EQ(s.core->Steps().cur, from > 128 ? 40 : 10);  // the large or small step
            if (from > 128) {
                EXPECT_EQ(s.core->Parameters().bestPosSelectMode, TopWindowsMedian);
                EXPECT_EQ(s.core->Parameters().positionPercentile, 50);
            }
            for (s.frames = 0; s.frames < 300 && s.done == 0; ++s.frames) s.Frame(lens, f);
            EXPECT_EQ(s.done, 1u);
            EXPECT_NEAR(s.core->BestScanPos(), 128, 4);
        }
    });
}

// The reference reported with the jitter is peak tracking's finest
// second-phase step in lens steps, from the table the host set.
TEST(AfJitter, TheFineStepReferenceFollowsTheSpeedTable) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{128, 30, 0};
        for (uint32_t fine : {0u, 25u, 40u}) {
            JitterScan s(120);
            sFocusPeakTrackingSpeedTable table = DefaultPeakTrackingSpeedTable();
            table.entry[10][1] = fine ? fine : 25;
            if (fine) s.core->SetPeakTrackingSpeedTable(&table);
            s.core->SingleAF(false);
            s.Frame(lens, JitterFlags(1));
            EXPECT_EQ(s.core->Jitter().fineStepRef, static_cast<int16_t>((fine ? fine : 25) / 2.5)) << fine;
            s.core->SetPeakTrackingSpeedTable(nullptr);
        }
    });
}

TEST(AfJitter, EqualScoresGoTheWayOfTheCentre) {
    camtest::Camera c;
    c.run([&] {
        for (uint16_t from : {100, 126, 127, 200}) {
            Lens flat{128, 1e12, 0};
            flat.steps[0] = 5, flat.steps[1] = 10, flat.steps[2] = 20;
            JitterScan s(from);
            const ScanFlags f = JitterFlags();
            s.core->SingleAF(false);
            for (int i = 0; i < 4; ++i) s.Frame(flat, f);
            EXPECT_EQ(s.core->OneShotStateGet(), kOneShotScanning) << from;
            EXPECT_EQ(s.core->Steps().direction, from < 127 ? 1 : -1) << from;
        }
    });
}

TEST(AfJitter, NarrowDarkAndRestrictedScansSkipTheJitter) {
    camtest::Camera c;
    c.run([&] {
        Lens lens{150, 30, 0};
        lens.predicted = 150;
        {
            JitterScan s(100);
            ScanFlags f = JitterFlags();
            f.narrow = true;
            s.core->SingleAF(false);
            s.Frame(lens, f);
            EXPECT_EQ(s.core->OneShotStateGet(), kOneShotScanning);
            EXPECT_EQ(s.core->ScanHistoryCount(), 0u);
            EXPECT_EQ(s.md->lensPosition, 150 - 32);
            EXPECT_EQ(s.core->Steps().cur, 10);
            EXPECT_EQ(s.core->Steps().direction, 1);
            for (s.frames = 0; s.frames < 300 && s.done == 0; ++s.frames) s.Frame(lens, f);
            EXPECT_NEAR(s.core->BestScanPos(), 150, 5);
        }
        for (int variant = 0; variant < 3; ++variant) {
            JitterScan s(100);
            ScanFlags f = JitterFlags();
            lens.lux = variant == 0 ? 4.9f : 100;  // below the jitter's lux
            f.restricted = variant == 1;
            if (variant == 2) f.jitterAF = false;
            s.core->SingleAF(false);
            s.Frame(lens, f);
            EXPECT_EQ(s.core->OneShotStateGet(), kOneShotScanning) << variant;
            EXPECT_FALSE(s.core->Jitter().decided && s.core->Jitter().continueFromJitter);
            EXPECT_EQ(s.core->Parameters().positionPercentile, variant == 1 ? 66 : 75);
        }
        // Without history buffers every flag is off: no jitter.
        Scan bare;
        bare.core->SingleAF(false);
        bare.Frame(lens, JitterFlags());
        EXPECT_EQ(bare.core->OneShotStateGet(), kOneShotScanning);
    });
}

TEST(AfJitter, AWindowChangeRestartsTheScanOnce) {
    camtest::Camera c;
    c.run([&] {
        for (bool restart : {true, false}) {
            Lens lens{128, 40, 0};
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            s.core->SingleAF(restart);
            for (int i = 0; i < 4; ++i) s.Frame(lens, ScanFlags{});
            EXPECT_EQ(s.core->ScanHistoryCount(), 3u);
            lens.descriptor = 0x0100;  // the high byte only
            s.Frame(lens, ScanFlags{});
            EXPECT_EQ(s.core->RestartedOnce(), restart);
            // The window words at the scan's (re)start: descriptors, the
            // face word's halves, the active window.
            const uint16_t snapshot[5] = {static_cast<uint16_t>(restart ? 0x0100 : 0), 0, 0, 0, 0xFFFF};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(s.md->roiSnapshot[i], snapshot[i]) << i;
            EXPECT_EQ(s.md->roiRestarted, restart);
            EXPECT_EQ(s.host->roiSnapshot[0], snapshot[0]);
            // A restart measures from the first position again.
            EXPECT_EQ(s.core->ScanHistoryCount(), restart ? 0u : 4u);
            s.Frame(lens, ScanFlags{});
            s.Frame(lens, ScanFlags{});
            lens.descriptor = 0x0200;
            s.Frame(lens, ScanFlags{});
            EXPECT_EQ(s.core->ScanHistoryCount(), restart ? 3u : 7u);
            for (s.frames = 0; s.frames < 300 && s.done == 0; ++s.frames) s.Frame(lens, ScanFlags{});
            EXPECT_EQ(s.done, 1u);
            EXPECT_EQ(s.core->ScanHistoryCount(), 9u);
            uint64_t start = 0, stop = 0;
            uint32_t us = 0;
            s.core->GetAFScanTimes(&start, &stop, &us);
            EXPECT_GE(stop, start);
            EXPECT_EQ(us, ClockToMicroSecondConvert(static_cast<uint32_t>(stop) - static_cast<uint32_t>(start)));
        }
    });
}

// The adaptive scan's first frame: a first position within three steps
// of an end it runs against starts from that end, away from it.
TEST(AfJitter, AnAdaptiveScanNearAnEndStartsFromIt) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            uint8_t first, second;
            uint16_t start;
            int8_t direction;
        } cases[] = {
            {100, 120, 100, 1}, {240, 250, 255, -1}, {20, 10, 0, 1}, {150, 130, 150, -1}, {0, 32, 0, 1},
        };
        for (const Case& cs : cases) {
            Lens lens{128, 40, 0};
            lens.steps[0] = 5, lens.steps[1] = 10, lens.steps[2] = 20;
            Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            const uint8_t pos[2] = {cs.first, cs.second};
            ASSERT_TRUE(s.core->SetSearchPosition(pos, 2));
            ScanFlags f;
            f.newStats = f.curveStep = true;
            s.core->SingleAF(false);
            s.Frame(lens, f);
            EXPECT_EQ(s.md->lensPosition, cs.start) << int{cs.first};
            EXPECT_EQ(s.core->Steps().direction, cs.direction) << int{cs.first};
            EXPECT_EQ(s.core->Jitter().decided, cs.start != cs.first || cs.first == 0) << int{cs.first};
        }
    });
}

TEST(AfJitter, JitterWeightsTakeSixteenPairsAtMost) {
    camtest::Camera c;
    c.run([&] {
        Scan s;
        float a[17], b[17];
        for (int i = 0; i < 17; ++i) a[i] = static_cast<float>(i), b[i] = 2.0f * i;
        EXPECT_EQ(s.core->Jitter().weightsA[15], 1.0f);
        EXPECT_FALSE(s.core->SetOneShotJitterWinWeights(a, b, 17));
        EXPECT_FALSE(s.core->SetOneShotJitterWinWeights(nullptr, b, 3));
        EXPECT_EQ(s.core->Jitter().weightsA[3], 1.0f);
        ASSERT_TRUE(s.core->SetOneShotJitterWinWeights(a, b, 16));
        EXPECT_EQ(s.core->Jitter().weightsA[15], 15.0f);
        EXPECT_EQ(s.core->Jitter().weightsB[15], 30.0f);
    });
}

}  // namespace
