// Peak tracking driven frame by frame as the focus filter drives it: the
// tracking ending at the scene's peak with every estimator it uses, the
// bounded return to the last focus, the end after three reversals, a fine
// phase restarting at a range end, the 65-step history and the bounded
// wait for blur data.
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::Lens;

struct Track {
    std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
    std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
    std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};
    const sBlurMOutput* blur = nullptr;
    std::vector<uint16_t> lens;  // the lens position each frame measured at
    unsigned done = 0;
    std::function<void(unsigned frame, Lens&)> scene;  // changes between frames, if any

    explicit Track(bool buffers = true) {
        if (buffers) {
            EXPECT_TRUE(core->AllocateAFHistoryBuffers(kHistoryBytes));
        }
    }
    void Start(uint16_t at, uint32_t type = 0) {
        core->SetInitialPosition(at);
        md->lensPosition = at;
        core->PeakTrackingAFStart(type);
    }
    void Frame(Lens& l, const PeakTrackingFlags& f) {
        if (scene) scene(static_cast<unsigned>(lens.size()), l);
        lens.push_back(md->lensPosition);
        const aftest::StatsRig r = l.At(md->lensPosition);
        ASSERT_TRUE(core->SetStats(r.Stats(), r.Bytes()));
        sMetaData frame{};
        frame.frameRateQ8 = l.frameRate;
        frame.lux = l.lux;
        core->SetFrame(l.Frame(md->lensPosition), frame);
        core->SetBlurMStats(blur);
        core->ComputeWeightedAFScore(host.get(), nullptr, f.newStats, false, blur != nullptr, false);
        core->ProcessPeakTrackingAF(f, &frame, md->lensPosition);
        core->GetPeakTrackingMetaData(md.get(), host.get());
        done += md->focusDone;
    }
    // Frames until the tracking is idle again (400 at most).
    void Run(Lens& l, const PeakTrackingFlags& f) {
        for (unsigned i = 0; i < 400 && core->IsPeakTrackingFocusInProcess(); ++i) Frame(l, f);
    }
};

TEST(AfPeakTracking, EndsAtTheScenesPeakWithEachEstimator) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            const char* what;
            bool newStats, newPeakTracking;
            uint16_t start;
            double peak;
        };
        const Case cases[] = {
            {"combined score", false, false, 40, 128}, {"combined score", false, false, 200, 90},
            {"combined score", false, false, 20, 210}, {"one window", true, false, 60, 150},
            {"one window", true, false, 220, 100},     {"adaptive", true, true, 40, 140},
            {"adaptive", true, true, 200, 70},         {"adaptive", true, true, 128, 225},
        };
        for (const Case& c : cases) {
            Track t;
            Lens l{c.peak, 30, 0};
            PeakTrackingFlags f;
            f.newStats = c.newStats, f.newPeakTracking = c.newPeakTracking;
            t.Start(c.start);
            t.Run(l, f);
            EXPECT_FALSE(t.core->IsPeakTrackingFocusInProcess()) << c.what << " from " << c.start;
            EXPECT_EQ(t.done, 1u) << c.what;
            EXPECT_NEAR(t.md->lensPosition, c.peak, 3) << c.what << " from " << c.start;
            EXPECT_EQ(t.core->LastFocus().position, t.md->lensPosition) << c.what;
            EXPECT_GT(t.core->PeakTracking().historyCount, 2u) << c.what;
        }
    });
}

// Adaptive tracking on the blur metric ends at the blur estimate over the
// fine phase's blur tiles.
TEST(AfPeakTracking, WithTheBlurMetricEndsAtTheBlurEstimate) {
    camtest::Camera c;
    c.run(
        [&] {
            ASSERT_NE(CConfigDrv::Instance(nullptr), nullptr);  // the clock
            const struct {
                uint16_t start;
                double peak;
            } cases[] = {{40, 140}, {200, 80}, {60, 200}};
            for (const auto& cs : cases) {
                Track t;
                std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
                t.blur = out.get();
                Lens l{cs.peak, 30, 0};
                t.scene = [&](unsigned, Lens&) { aftest::BlurAt(*out, t.md->lensPosition, cs.peak); };
                PeakTrackingFlags f;
                f.newStats = f.newPeakTracking = f.blurM = true;
                t.Start(cs.start);
                t.Run(l, f);
                EXPECT_EQ(t.done, 1u) << cs.start;
                EXPECT_NEAR(t.md->lensPosition, cs.peak, 4) << cs.start;
                EXPECT_GT(t.core->MatrixModeDebug().blurWindowValues[0][0], 0) << cs.start;
                // The host AF section ends with the debug record's last 16
                // bytes: the blur early-out's total, twice.
                const double* totals = t.core->MatrixModeDebug().sharpnessEarlyOut.totals;
                t.core->GetScanHistoryMetaData(t.host.get());
                EXPECT_GT(totals[0], 0) << cs.start;
                EXPECT_EQ(memcmp(t.host->matrixDebugTail, totals, 16), 0) << cs.start;
            }
        },
        20000000);
}

// The first group: its step from the speed table (scaled by the lens step
// on the new statistics, slowed at slow speed) or the adaptive steps, its
// direction from the hint or the lens position; the scan history takes
// each frame's lens request.
TEST(AfPeakTracking, TheFirstGroupsStepAndDirection) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            bool newStats, newPeakTracking, slow, minStep;
            float lux;
            unsigned hint;
            uint16_t start;
            int step, direction;
        };
        const Case cases[] = {
            {false, false, false, false, 100, 0, 40, 13, 1},
            {false, false, false, false, 100, 0, 160, 13, -1},
            {false, false, true, false, 16, 0, 40, 11, 1},
            {false, false, true, false, 15, 0, 40, 10, 1},
            {true, false, false, false, 100, 0, 52, 5, 1},
            {true, false, false, false, 100, 0, 53, 5, -1},
            {true, true, false, false, 100, 0, 127, 16, 1},
            {true, true, false, false, 100, 0, 128, 16, -1},
            {true, true, false, true, 100, 0, 128, 8, -1},
            {false, false, false, false, 100, 2, 40, 13, -1},
            {false, false, false, false, 100, 1, 200, 13, 1},
            {false, false, false, false, 100, 1, 250, 13, -1},  // past the range: from 255 down
            {false, false, false, false, 100, 2, 10, 13, 1},    // and from 0 up
        };
        for (const Case& cs : cases) {
            Track t;
            Lens l{128, 1e7, 0};  // flat: the groups go on
            l.lux = cs.lux;
            if (cs.minStep) {
                ASSERT_TRUE(t.core->TensorModeConfigSet(1000, false, 0, TopWindowsPercentile, 0, false, 5, nullptr, 0,
                                                        75, true, false, 0));
            }
            PeakTrackingFlags f;
            f.newStats = cs.newStats, f.newPeakTracking = cs.newPeakTracking, f.slowSpeed = cs.slow;
            f.lux = static_cast<uint16_t>(cs.lux), f.directionHint = cs.hint;
            t.Start(cs.start);
            t.Frame(l, f);
            const PeakTrackingState& p = t.core->PeakTracking();
            EXPECT_EQ(p.direction, cs.direction) << cs.start << " hint " << cs.hint;
            EXPECT_EQ(static_cast<int>(p.step), cs.step) << cs.start << " slow " << cs.slow;
            EXPECT_EQ(p.groupPositions[2] - p.groupPositions[1], cs.step * cs.direction) << cs.start;
            EXPECT_EQ(p.groupPositions[0], cs.start > 240 ? 255 : cs.start < 26 ? 0 : cs.start);
            EXPECT_EQ(p.boundaryHits, cs.start > 240 || cs.start < 26 ? 1 : 0);
            for (int i = 0; i < 3; ++i) t.Frame(l, f);
            EXPECT_EQ(t.lens[2] - t.lens[1], cs.step * cs.direction) << cs.start;
            for (unsigned i = 0; i + 1 < t.lens.size(); ++i) {
                EXPECT_EQ(t.core->ScanHistoryPosition(i), t.lens[i + 1]) << i;
            }
            EXPECT_EQ(t.md->peakTrackingActive, 1);
            EXPECT_EQ(t.md->focusModeCode, 2);
        }
    });
}

// A return to the last focus: 200 steps in moves of 64, 64, 44, 17, 7, 3
// and 1, the last result kept, the closing states reported.
TEST(AfPeakTracking, ReturnsToTheLastFocusInBoundedMoves) {
    camtest::Camera c;
    c.run([&] {
        Track t(false);
        Lens l{100, 30, 0};
        t.core->ManualPositionSet(1, 220, false);
        t.core->ProcessManualPosition(false);
        t.core->ProcessManualPosition(false);
        ASSERT_EQ(t.core->LastFocus().position, 220);
        const uint64_t lastScore = t.core->LastFocus().score;
        PeakTrackingFlags f;
        f.returnToLast = true;
        t.Start(20, 1);
        t.Frame(l, f);
        EXPECT_EQ(t.md->peakTrackingState, uint32_t{kPtGroup});
        EXPECT_EQ(t.md->focusModeCode, 3);  // a type other than 0 and 2
        EXPECT_EQ(t.md->focusActivity, 2u);
        std::vector<int> moves;
        for (int i = 0; i < 12 && t.core->IsPeakTrackingFocusInProcess(); ++i) {
            const uint16_t before = t.md->lensPosition;
            t.Frame(l, f);
            if (t.md->lensPosition != before) moves.push_back(t.md->lensPosition - before);
            if (t.md->peakTrackingState >= kPtFinalMove) {
                EXPECT_EQ(t.md->focusActivity, 1u);
            }
        }
        EXPECT_EQ(moves, (std::vector<int>{64, 64, 44, 17, 7, 3, 1}));
        EXPECT_EQ(t.done, 1u);
        EXPECT_EQ(t.md->lensPosition, 220);
        EXPECT_EQ(t.core->LastFocus().score, lastScore);  // a return stores no new result
        EXPECT_FALSE(t.core->IsPeakTrackingFocusInProcess());
        EXPECT_EQ(t.host->peakTrackingResultPosition, 220);
    });
}

// A scene that fades every frame falls in each direction: the third
// reversal ends the tracking at the last focus result.
TEST(AfPeakTracking, ThreeReversalsEndAtTheLastFocus) {
    camtest::Camera c;
    c.run([&] {
        Track t(false);
        Lens l{128, 30, 0};
        t.core->FollowPositionSet(90, false);
        t.core->ProcessFollowPosition(false);
        t.core->ProcessFollowPosition(false);
        t.scene = [](unsigned, Lens& s) { s.gain *= 0.9; };
        PeakTrackingFlags f;
        t.Start(128);
        unsigned reversals = 0, frames = 0;
        int16_t dir = 0;
        for (; frames < 100 && t.core->IsPeakTrackingFocusInProcess(); ++frames) {
            t.Frame(l, f);
            const PeakTrackingState& p = t.core->PeakTracking();
            if (dir && p.direction != dir) ++reversals;
            dir = p.direction;
        }
        EXPECT_EQ(reversals, 3u);
        EXPECT_LT(frames, 30u);
        EXPECT_EQ(t.md->lensPosition, 90);
        EXPECT_EQ(t.core->PeakTracking().boundaryHits, 3);
    });
}

// A continued group whose first measurement rises starts the fine phase
// with one step, which leaves the range at the next: the phase starts again
// at the range's end, going down.
TEST(AfPeakTracking, AFinePhaseLeavingTheRangeAtOnceRestartsAtItsEnd) {
    camtest::Camera c;
    c.run([&] {
        Track t(false);
        Lens l{128, 1e7, 0};
        t.scene = [](unsigned frame, Lens& s) { s.gain = frame < 5 ? 1 : 1.1 + 0.01 * frame; };
        PeakTrackingFlags f;
        f.speedIndex = 0x100 | 30;  // coarse 4, fine 30 capped at 25
        f.directionHint = 1;
        t.Start(220);
        std::vector<uint32_t> states;
        for (int i = 0; i < 10; ++i) {
            t.Frame(l, f);
            states.push_back(t.md->peakTrackingState);
        }
        EXPECT_EQ(t.lens, (std::vector<uint16_t>{220, 220, 224, 228, 228, 228, 228, 253, 255, 230}));
        EXPECT_EQ(states, (std::vector<uint32_t>{4, 4, 4, 3, 4, 6, 8, 7, 8, 8}));
        EXPECT_EQ(t.core->PeakTracking().direction, -1);
        EXPECT_EQ(t.md->lensPosition, 205);
        EXPECT_EQ(t.core->PeakTracking().historyPositions[0], 255);
    });
}

// Steps of 1 along a scene that keeps rising: the fine history holds the
// last 65 steps, positions with their scores.
TEST(AfPeakTracking, TheFineHistoryKeepsTheLast65Steps) {
    camtest::Camera c;
    c.run([&] {
        Track t;
        Lens l{128, 1e7, 0};
        l.frameRate = 0;  // a step limit of 1
        l.steps[0] = l.steps[1] = l.steps[2] = 1;
        t.scene = [](unsigned frame, Lens& s) { s.gain = frame < 4 ? 1 : 1.5 + 0.02 * frame; };
        PeakTrackingFlags f;
        f.newStats = f.newPeakTracking = true;
        f.directionHint = 1;
        t.Start(100);
        for (int i = 0; i < 90; ++i) t.Frame(l, f);
        const PeakTrackingState& p = t.core->PeakTracking();
        ASSERT_EQ(p.state, uint32_t{kPtFine});
        EXPECT_EQ(p.historyCount, 65u);
        const uint16_t last = p.historyPositions[64];
        for (unsigned k = 0; k < 65; ++k) EXPECT_EQ(p.historyPositions[k], last - 64 + k) << k;
        EXPECT_LT(p.historyScores[0], p.historyScores[64]);
        EXPECT_EQ(t.lens.back() + 1, t.md->lensPosition);
    });
}

// Blur data of another position holds a group measurement at most 1 s
// (a frame every 100 ms), then the tracking measures on; data of the lens
// position holds nothing.
TEST(AfPeakTracking, BlurDataIsAwaitedAtMostASecond) {
    camtest::Camera c;
    c.run(
        [&] {
            ASSERT_NE(CConfigDrv::Instance(nullptr), nullptr);  // the clock
            for (const bool stuck : {true, false}) {
                Track t;
                std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
                t.blur = out.get();
                Lens l{128, 30, 0};
                t.scene = [&](unsigned, Lens&) { aftest::BlurAt(*out, stuck ? 300 : t.md->lensPosition, 128); };
                PeakTrackingFlags f;
                f.newStats = f.newPeakTracking = f.blurM = true;
                t.Start(60);
                unsigned held = 0;
                for (int i = 0; i < 40 && t.core->PeakTracking().groupIndex <= 0; ++i) {
                    t.Frame(l, f);
                    held += t.core->PeakTracking().state == kPtGroup && t.core->PeakTracking().groupIndex == 0;
                    ZIV_scheduler_pause(100000);
                }
                EXPECT_EQ(t.core->PeakTracking().groupIndex, 1) << stuck;
                if (stuck) {
                    EXPECT_GE(held, 10u);
                    EXPECT_LE(held, 12u);
                    EXPECT_TRUE(t.core->PeakTracking().blurTimedOut);
                    const unsigned before = t.core->PeakTracking().groupIndex;
                    t.Frame(l, f);  // timed out: no second wait
                    EXPECT_EQ(t.core->PeakTracking().groupIndex, before + 1);
                } else {
                    EXPECT_EQ(held, 1u);
                    EXPECT_FALSE(t.core->PeakTracking().blurTimedOut);
                }
            }
        },
        20000000);
}

// With the windows' early-out out of reach, the focus curve's passed peak
// ends an adaptive fine phase soon after the peak.
TEST(AfPeakTracking, APassedPeakEndsTheAdaptiveFinePhase) {
    camtest::Camera c;
    c.run([&] {
        Track t;
        t.core->MatrixModeConfigSet(75, 255, 56, 20, 42);  // no drop count reaches 255
        Lens l{140, 30, 0};
        PeakTrackingFlags f;
        f.newStats = f.newPeakTracking = true;
        t.Start(40);
        t.Run(l, f);
        EXPECT_EQ(t.done, 1u);
        EXPECT_NEAR(t.md->lensPosition, 140, 3);
        uint16_t furthest = 0;
        for (uint16_t p : t.lens) furthest = p > furthest ? p : furthest;
        EXPECT_LT(furthest, 215);  // not run on to the range's end
    });
}

// A single-window estimate below the quality floor falls back on the
// window histories, with the wide bank set peak tracking uses for both of
// its estimators: under a limited bank set the choice runs over banks 0-3.
TEST(AfPeakTracking, AnUnsureEstimateFallsBackOnTheWindowsWithTheWideBankSet) {
    camtest::Camera c;
    c.run([&] {
        Track t;
        ASSERT_TRUE(t.core->TensorModeConfigSet(1e30f, false, 1e30f, eAFTensorBestPosSelectMode{}, 100, true, 0,
                                                nullptr, 0, 50, false, false, 0));
        Lens l{140, 30, 0};
        PeakTrackingFlags f;
        f.newStats = f.newPeakTracking = true;
        t.Start(40);
        t.Run(l, f);
        const MatrixFocusDebug& d = t.core->MatrixModeDebug();
        EXPECT_EQ(d.estimatorKind, 0u);  // the window histories' estimator ran last
        // Bank 0 has the clearest peak of the scene's curves; a narrow set
        // would take bank 2 or 3.
        unsigned best = 0;
        for (unsigned b = 1; b < 4; ++b) best = d.bankQuality[b][0] > d.bankQuality[best][0] ? b : best;
        EXPECT_EQ(best, 0u);
        EXPECT_EQ(d.windowBestBank[0], best);
    });
}

// The focus mode code of the tracking getter: a one-shot scan first, with
// the time-of-flight modes, then the tracking by its type.
TEST(AfPeakTracking, FocusModeCodes) {
    camtest::Camera c;
    c.run([&] {
        Track t(false);
        t.core->SingleAF(false);
        const struct {
            bool tof;
            uint32_t mode;
            int32_t code;
        } cases[] = {{true, 2, 7}, {true, 1, 6}, {true, 0, 1}, {false, 2, 1}, {true, 3, 1}};
        for (const auto& cs : cases) {
            t.core->GetPeakTrackingMetaData(t.md.get(), nullptr, cs.tof, cs.mode);
            EXPECT_EQ(t.md->focusModeCode, cs.code) << cs.tof << " " << cs.mode;
        }
        for (uint32_t type : {0u, 1u, 2u, 3u}) {
            t.Start(100, type);
            t.core->GetPeakTrackingMetaData(t.md.get(), nullptr, true, 2);
            EXPECT_EQ(t.md->focusModeCode, type == 0 || type == 2 ? 2 : 3) << type;
        }
        t.core->AbortFocus();
        t.core->GetPeakTrackingMetaData(t.md.get(), nullptr);
        EXPECT_EQ(t.md->focusModeCode, 0);
        EXPECT_EQ(t.md->peakTrackingActive, 0);
    });
}

// A long tracking (blur data that never comes, a frame a millisecond)
// keeps its scan history within its 256 positions.
TEST(AfPeakTracking, ALongTrackingKeepsItsHistoryInBounds) {
    camtest::Camera c;
    c.run(
        [&] {
            ASSERT_NE(CConfigDrv::Instance(nullptr), nullptr);  // the clock
            Track t;
            std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
            t.blur = out.get();
            Lens l{128, 30, 0};
            t.scene = [&](unsigned, Lens&) { aftest::BlurAt(*out, 300, 128); };
            PeakTrackingFlags f;
            f.newStats = f.newPeakTracking = f.blurM = true;
            t.Start(60);
            for (int i = 0; i < 300; ++i) {
                t.Frame(l, f);
                ZIV_scheduler_pause(1000);
            }
            EXPECT_GT(t.core->ScanHistoryCount(), 256u);
            uint16_t a, b, cc, d, e;
            t.core->MatrixModeConfigGet(&a, &b, &cc, &d, &e);
            EXPECT_EQ(a, 75);  // what lies behind the history is untouched
            EXPECT_EQ(t.core->ScanHistoryPosition(255), 60);
        },
        2000000);
}

// Tracking the face on the blur metric: the mean of the face's estimate
// and the whole scene's when both give one.
TEST(AfPeakTracking, TheFacesBlurEstimateWithTheScenes) {
    camtest::Camera c;
    c.run(
        [&] {
            ASSERT_NE(CConfigDrv::Instance(nullptr), nullptr);  // the clock
            Track t;
            std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
            t.blur = out.get();
            Lens l{120, 30, 0};
            t.scene = [&](unsigned, Lens&) {
                const uint16_t at = t.md->lensPosition;
                aftest::BlurAt(*out, at, 120);
                out->SetWanted(1, 1);
                out->SetEnabled(0, 1, 1);
                out->SetTiles(0, 1, 2, 2);
                const double x = (at - 150.0) / 40;
                for (unsigned tile = 0; tile < 4; ++tile)
                    for (unsigned m = 0; m < 4; ++m)
                        out->SetScore(tile, m, 1, static_cast<float>((m + 1) * exp(-0.5 * x * x) + tile));
            };
            PeakTrackingFlags f;
            f.newStats = f.newPeakTracking = f.blurM = true;
            t.Start(60);
            t.Run(l, f);
            EXPECT_EQ(t.done, 1u);
            EXPECT_EQ(t.core->SetBlurMObjectIdForAf(), 1);
            EXPECT_NEAR(t.md->lensPosition, 135, 5);  // between the scene's 120 and the face's 150
        },
        20000000);
}

}  // namespace
