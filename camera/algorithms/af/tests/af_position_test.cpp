// Phase-detection, manual and follow focus: the filtered target with its
// confidence and reset, the blend with its minimum and maximum moves, the
// statuses that do not track, and the manual and follow positions reported
// and taken at the next frame.
#include <math.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_core.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;

struct Pdaf {
    std::unique_ptr<CAFAFE> core{new CAFAFE("Dev0", nullptr)};
    std::unique_ptr<CPDAFResult> r{new CPDAFResult};
    sLCStatus lc{};

    Pdaf() {
        memset(r.get(), 0, sizeof *r);
        Status(PDAF::TRACKING);
        Curve(1.0f);
    }
    void Status(uint32_t s) { r->Set<uint32_t>(CPDAFResult::kStatus, s); }
    // A flat blend: weight w at every distance.
    void Curve(float w) {
        for (unsigned i = 0; i < CPDAFResult::kCurvePoints; ++i) {
            r->Set<float>(CPDAFResult::kSpeedCurve + 8 * i, 40.0f * i);
            r->Set<float>(CPDAFResult::kSpeedCurve + 8 * i + 4, w);
        }
    }
    void Result(float target, float confidence) {
        r->Set<float>(CPDAFResult::kFocusPosTarget, target);
        r->Set<float>(CPDAFResult::kTargetSmoothing, confidence);
    }
    void Moves(int16_t min, int16_t max) {
        r->Set<int16_t>(CPDAFResult::kMinStep, min);
        r->Set<int16_t>(CPDAFResult::kMaxStep, max);
    }
    bool Frame(float target, float confidence) {
        Result(target, confidence);
        core->UpdatePDAF(lc, *r);
        return core->ProcessPDAF(lc, *r);
    }
    void At(uint16_t pos) {
        core->ManualPositionSet(1, pos, false);
        core->ProcessManualPosition(false);
        core->ProcessManualPosition(false);
        lc.lensPosition[0] = lc.lensPosition[1] = pos;
    }
};

TEST(AfPdaf, ConfidenceWeightsTheRunningTargetAndMinusOneResetsIt) {
    camtest::Camera c;
    c.run([&] {
        Pdaf p;
        p.Frame(100, 0);  // the first result seeds the filter
        EXPECT_FLOAT_EQ(p.core->PdafFilteredTarget(), 100);
        p.Frame(120, 3);
        EXPECT_FLOAT_EQ(p.core->PdafFilteredTarget(), 105);
        EXPECT_EQ(p.core->PdafTargetPos(), 105);
        EXPECT_EQ(p.core->BestScanPos(), 105);  // a full blend goes there
        p.At(60);
        p.Frame(200, -1);
        EXPECT_FLOAT_EQ(p.core->PdafFilteredTarget(), 60);
        EXPECT_FLOAT_EQ(p.core->PdafRawTarget(), 60);
        EXPECT_EQ(p.core->PdafTargetPos(), 60);
        p.Frame(90, 2);  // after the reset the filter runs from the lens
        EXPECT_FLOAT_EQ(p.core->PdafFilteredTarget(), 70);
    });
}

TEST(AfPdaf, TargetRoundsAwayFromZeroAndStaysInRange) {
    camtest::Camera c;
    c.run([&] {
        const struct {
            float target;
            uint16_t pos;
        } cases[] = {{254.6f, 255}, {-0.4f, 0}, {10.5f, 11}, {1e30f, 255}, {-1e30f, 0}};
        for (const auto& c : cases) {
            Pdaf p;
            p.Frame(c.target, 0);
            EXPECT_EQ(p.core->PdafTargetPos(), c.pos) << c.target;
        }
        Pdaf p;
        p.Frame(80, 0);
        p.Frame(NAN, 1);  // a broken result keeps the filter
        EXPECT_FLOAT_EQ(p.core->PdafFilteredTarget(), 80);
        EXPECT_EQ(p.core->PdafTargetPos(), 80);
    });
}

TEST(AfPdaf, MinimumAndMaximumMoves) {
    camtest::Camera c;
    c.run([&] {
        Pdaf p;
        p.At(100);
        p.Curve(0.1f);
        p.Moves(5, 0);
        p.Frame(103, 0);  // 3 steps away with a minimum move of 5: at once
        EXPECT_EQ(p.core->BestScanPos(), 103);
        Pdaf q;
        q.At(100);
        q.Curve(0.1f);
        q.Moves(5, 0);
        q.Frame(120, 0);  // the blend moves 2: raised to 5
        EXPECT_EQ(q.core->BestScanPos(), 105);
        for (const float target : {120.0f, 80.0f}) {
            Pdaf z;  // a blend of weight 0 moves the minimum towards the target
            z.At(100);
            z.Curve(0);
            z.Moves(5, 0);
            z.Frame(target, 0);
            EXPECT_EQ(z.core->BestScanPos(), target > 100 ? 105 : 95) << target;
        }
        Pdaf m;
        m.At(40);
        m.Moves(0, 8);
        uint16_t last = 40;
        for (int f = 0; f < 30; ++f) {
            m.lc.lensPosition[1] = last;
            m.Frame(200, 0);
            const uint16_t now = m.core->BestScanPos();
            EXPECT_LE(now - last, 8);
            last = now;
        }
        EXPECT_EQ(last, 200);
    });
}

// The host placed the lens elsewhere (a direct move past the AF): the
// step starts where the lens controller reports the lens, not where the
// AF last asked, so it never jumps past the target.
TEST(AfPdaf, TheStepStartsWhereTheLensIsReported) {
    camtest::Camera c;
    c.run([&] {
        for (const uint16_t from : {220, 10}) {
            Pdaf p;
            p.At(100);
            p.lc.lensPosition[0] = p.lc.lensPosition[1] = from;
            p.Moves(0, 48);
            p.Frame(from > 100 ? 60 : 150, 0);
            EXPECT_EQ(p.core->BestScanPos(), from > 100 ? 172 : 58) << from;
        }
    });
}

TEST(AfPdaf, StatusesThatDoNotTrackUseTheReportedPositions) {
    camtest::Camera c;
    c.run([&] {
        Pdaf p;
        p.At(90);
        p.Status(PDAF::LOCKED);
        p.r->Set<uint16_t>(CPDAFResult::kFocusPos, 77);
        p.lc.lensPosition[1] = 90;
        EXPECT_FALSE(p.Frame(150, 2));  // already at the lens controller's position
        EXPECT_EQ(p.core->PdafTargetPos(), 77);
        EXPECT_EQ(p.core->BestScanPos(), 90);
        EXPECT_EQ(p.core->LastFocus().position, 90);
        p.lc.lensPosition[0] = 90, p.lc.lensPosition[1] = 95;  // the lens moved meanwhile
        p.Status(PDAF::NO_DATA);
        p.Frame(150, 2);
        EXPECT_FLOAT_EQ(p.core->PdafFilteredTarget(), 95);
        EXPECT_EQ(p.core->BestScanPos(), 95);
        p.Status(PDAF::TRACKING);
        p.r->bytes[CPDAFResult::kRunFlag] = 1;
        p.Frame(150, 0);
        EXPECT_TRUE(p.core->IsPDAFInProcess());
        p.core->EnableContinuousFocus(false);
        EXPECT_FALSE(p.core->IsPDAFInProcess());
        EXPECT_EQ(p.core->PdafState(), 0u);
    });
}

TEST(AfPdaf, UnknownStatusLeavesTheLens) {
    camtest::Camera c;
    c.run([&] {
        Pdaf p;
        p.At(90);
        p.Status(9);
        p.lc.lensPosition[1] = 90;
        EXPECT_FALSE(p.Frame(200, 0));
        EXPECT_EQ(p.core->BestScanPos(), 90);
    });
}

// The phase-detection getter reports the lens controller's position of
// the last result, asks for the best position, and is done by the status:
// never before tracking, by the converged flag while it tracks (the
// position then goes into the scan history at its count), always once
// locked; a status past LOCKED leaves what the record held.
TEST(AfPdaf, ThePhaseDetectionGetterReportsTheLensControllersPosition) {
    struct Case {
        uint32_t status;
        uint8_t runFlag;
        uint8_t focusDone, pdafActive;
        uint32_t activity;
        bool stored;
    } cases[] = {{PDAF::NO_DATA, 0, 0, 0, 0, false},
                 {PDAF::TRACKING, 0, 0, 1, 2, true},
                 {PDAF::PENDING, 1, 1, 0, 0, true},
                 {PDAF::LOCKED, 0, 1, 0, 0, false},
                 {9, 0, 1, 7, 5, false}};
    camtest::Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            Pdaf p;
            p.At(90);  // the manual move empties the scan history
            p.core->EnableContinuousFocus(true);
            p.Status(k.status);
            p.r->Set<uint8_t>(CPDAFResult::kRunFlag, k.runFlag);
            p.lc.lensPosition[1] = 93;  // where the lens controller has it
            p.Frame(120, 0);
            sAFMetaData md{};
            sCIspMetaDataSharedAF host{};
            md.lensPosition = 61, md.focusDone = 1, md.pdafActive = 7, md.focusActivity = 5;
            p.core->GetPDAFMetaData(&md, &host);
            SCOPED_TRACE(k.status);
            EXPECT_EQ(host.reportedPosition, 93);
            EXPECT_EQ(md.lensPosition, p.core->BestScanPos());
            EXPECT_EQ(md.previousLensPosition, 61);
            EXPECT_EQ(md.status, 3);
            EXPECT_EQ(md.focusDone, k.focusDone);
            EXPECT_EQ(md.pdafActive, k.pdafActive);
            EXPECT_EQ(md.focusActivity, k.activity);
            EXPECT_EQ(md.pdafState, k.status);
            EXPECT_EQ(md.scanInProgress, 0);
            p.core->GetScanHistoryMetaData(&host);
            EXPECT_EQ(host.scanHistoryCount, 0u) << "the count is not advanced";
            EXPECT_EQ(host.scanHistoryPositions[0], k.stored ? 93 : 0);
        }
    });
}

TEST(AfPosition, ManualPositionIsReachedAndReported) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CAFAFE> core(new CAFAFE("Dev0", nullptr));
        EXPECT_EQ(core->ManualRequestId(), 0xDEADBEEFu);
        core->ManualPositionSet(42, 140, true);
        EXPECT_TRUE(core->IsManualPositionInProcess());
        sAFMetaData md{};
        sCIspMetaDataSharedAF host{};
        core->ProcessManualPosition(true);
        core->GetManualPositionMetaData(&md, &host);
        EXPECT_EQ(md.lensPosition, 140);
        EXPECT_EQ(host.reportedPosition, 140);
        EXPECT_EQ(md.focusDone, 1);
        EXPECT_EQ(md.manualState, 2u);
        EXPECT_EQ(md.manualActive, 1);
        EXPECT_EQ(md.manualRequestId, 42u);
        EXPECT_EQ(md.focusActivity, 2u);
        core->ProcessManualPosition(true);
        EXPECT_EQ(core->ManualStateGet(), 0u);
        EXPECT_EQ(core->LastFocus().position, 140);
        core->ProcessManualPosition(true);  // nothing more to do
        EXPECT_EQ(core->ManualStateGet(), 0u);
        core->GetManualPositionMetaData(&md, nullptr);
        EXPECT_EQ(md.focusDone, 0);
        EXPECT_EQ(md.manualActive, 0);
        core->ManualPositionSet(1, 999, false);  // past the lens range
        core->ProcessManualPosition(false);
        EXPECT_EQ(core->BestScanPos(), 255);
    });
}

TEST(AfPosition, FollowPositionIsTakenAtTheNextFrame) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CAFAFE> core(new CAFAFE("Dev0", nullptr));
        core->ManualPositionSet(3, 50, false);
        core->FollowPositionSet(180, false);  // set by another channel
        EXPECT_TRUE(core->IsFollowPositionInProcess());
        EXPECT_EQ(core->ManualStateGet(), 1u);  // the manual one is left alone
        core->ProcessFollowPosition(false);
        EXPECT_EQ(core->BestScanPos(), 180);
        EXPECT_TRUE(core->IsFollowPositionInProcess());
        core->ProcessFollowPosition(false);
        EXPECT_EQ(core->FollowStateGet(), 3u);
        EXPECT_FALSE(core->IsFollowPositionInProcess());
        EXPECT_EQ(core->LastFocus().position, 180);
        core->FollowPositionSet(20, false);
        core->AbortFocus();
        EXPECT_FALSE(core->IsFollowPositionInProcess());
    });
}

TEST(AfPosition, ResultRangeCountIsClamped) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CPDAFResult> r(new CPDAFResult);
        memset(r.get(), 0, sizeof *r);
        uint8_t pos[CPDAFResult::kSearchPositionsMax];
        const struct {
            int16_t count;
            unsigned taken;
        } cases[] = {{-1, 0}, {-32768, 0}, {0, 0}, {5, 5}, {32, 32}, {33, 32}, {32767, 32}};
        for (const auto& c : cases) {
            r->Set<int16_t>(CPDAFResult::kSearchCount, c.count);
            EXPECT_EQ(r->searchPositions(pos), c.taken) << c.count;
        }
    });
}

}  // namespace
