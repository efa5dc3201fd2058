// The focus hint's watch: filling, arming, the band comparison and its
// timing, the busy and motion rules, faces, orientation, and versions 2
// and 3.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/af/af_focus_hint.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace affilter;

// One window in use, the scene settled (a hold flag set), brightness 100.
sHintFrame Frame(uint64_t score, uint32_t version = 1) {
    sHintFrame f;
    f.version = version;
    f.windowsInUse = 1;
    f.holdFlags[0] = 1;
    f.windowScores[0] = score;
    f.windowLuma[0] = 100.0f;
    f.roiSnapshot[4] = 0;  // the last scan had an active window
    f.frameRate = 30 * 256;
    return f;
}

struct Watch {
    sFocusHint h;
    sFocusBands b;
    uint32_t frames = 0;
    // Runs frames of `f` (with its version's tuning); the frame of the
    // first hint, counted from 1, or 0 without one.
    uint32_t Run(const sHintFrame& f, uint32_t n) {
        for (uint32_t k = 1; k <= n; ++k) {
            ++frames;
            if (f.version == 3) UpdateFocusHintTuningV3(h, b, f);
            else UpdateFocusHintTuningV1(h, b, f);
            if (GetFocusHint(h, b, f)) return k;
        }
        return 0;
    }
};

TEST(AFFocusHint, ArmsAfterTheHistoryAndNeverHintsOnASteadyScene) {
    Watch w;
    EXPECT_EQ(w.Run(Frame(1000), 7), 0u);
    EXPECT_EQ(w.h.historyFill, 7u);
    EXPECT_EQ(w.h.bandsSet, 0);
    EXPECT_EQ(w.Run(Frame(1000), 1), 0u);
    EXPECT_EQ(w.h.bandsSet, 1);
    // No spread: the lower band is the floor, 85 % of the mean.
    EXPECT_EQ(w.b.scoreBandLow[0], 850);
    EXPECT_EQ(w.b.scoreBandHigh[0], 1000);
    EXPECT_EQ(w.Run(Frame(1000), 300), 0u);
    EXPECT_EQ(w.h.outsideFrames, 0u);
}

TEST(AFFocusHint, AScoreOutsideItsBandHintsOnceTheMeansAreStable) {
    struct Case {
        const char* what;
        uint64_t after;
        uint32_t hintAt;  // frames after the change
    } cases[] = {
        // A drift of 20 %: the means move by 2.9 % a frame (stable) and
        // leave the band (850) at the sixth frame; five frames outside.
        {"drift", 800, 10},
        // A jump to half: the means move by 7.1 % a frame (not stable)
        // until the history holds only the new score, then five outside.
        {"jump", 500, 12},
        // Above the band's upper end the same holds.
        {"rise", 2000, 12},
    };
    for (const Case& c : cases) {
        Watch w;
        ASSERT_EQ(w.Run(Frame(1000), 20), 0u) << c.what;
        EXPECT_EQ(w.Run(Frame(c.after), 40), c.hintAt) << c.what;
        // The hint restarts the watch and keeps the histories.
        EXPECT_EQ(w.h.hintSceneChange, 1) << c.what;
        EXPECT_EQ(w.h.bandsSet, 0) << c.what;
        EXPECT_EQ(w.h.historyFill, 0u) << c.what;
        EXPECT_EQ(w.h.outsideFrames, 0u) << c.what;
        EXPECT_EQ(w.b.scoreHistory7[0][0], static_cast<int64_t>(c.after)) << c.what;
        // The next frame clears the result.
        w.Run(Frame(c.after), 1);
        EXPECT_EQ(w.h.hintSceneChange, 0) << c.what;
    }
}

TEST(AFFocusHint, ABusyFrameRestartsTheWatch) {
    Watch w;
    ASSERT_EQ(w.Run(Frame(1000), 20), 0u);
    w.Run(Frame(800), 7);
    ASSERT_GT(w.h.outsideFrames, 0u);
    for (auto busy : {&sHintFrame::oneShot, &sHintFrame::peakTracking, &sHintFrame::pdaf}) {
        sHintFrame f = Frame(800);
        f.*busy = true;
        w.h.waitStartTime = 5;
        EXPECT_EQ(w.Run(f, 1), 0u);
        EXPECT_EQ(w.h.bandsSet, 0);
        EXPECT_EQ(w.h.outsideFrames, 0u);
        EXPECT_EQ(w.h.historyFill, 0u);
        EXPECT_EQ(w.h.waitStartTime, 0u);
    }
    // The AF section's activity counts as busy too; version 2 ignores a
    // phase-detection focus.
    sHintFrame f = Frame(800);
    f.focusActivity = 2;
    w.Run(f, 1);
    EXPECT_EQ(w.h.historyFill, 0u);
    sHintFrame p = Frame(800, 2);
    p.pdaf = true;
    w.Run(p, 1);
    EXPECT_EQ(w.h.historyFill, 1u);
    // After the scan the means are used only once the history refilled.
    Watch v;
    v.Run(Frame(1000), 20);
    sHintFrame s = Frame(1000);
    s.oneShot = true;
    v.Run(s, 1);
    v.Run(Frame(1000), 7);
    EXPECT_EQ(v.h.bandsSet, 0);
    v.Run(Frame(1000), 1);
    EXPECT_EQ(v.h.bandsSet, 1);
}

TEST(AFFocusHint, WithoutAHoldFlagTheBandsAreNotSet) {
    Watch w;
    sHintFrame f = Frame(1000);
    f.holdFlags[0] = 0;
    EXPECT_EQ(w.Run(f, 30), 0u);
    EXPECT_EQ(w.h.bandsSet, 0);
    // The master's copy counts as the frame's own.
    f.masterHoldFlags[1] = 1;
    w.Run(f, 1);
    EXPECT_EQ(w.h.bandsSet, 1);
}

TEST(AFFocusHint, NoUsableWindowCountsAsOutside) {
    Watch w;
    sHintFrame f = Frame(1000);
    f.faceSizeWord = 0x00400040;
    f.faceIndex = 16;              // a face window past the sixteen
    EXPECT_EQ(w.Run(f, 40), 12u);  // 7 to fill, then 5 armed frames (the first sets the bands)
    EXPECT_EQ(w.b.bandWindowCount, 0u);
    EXPECT_EQ(w.h.totalWeight, 0u);
}

TEST(AFFocusHint, WindowsInUseLessTheFloatingOne) {
    Watch w;
    sHintFrame f = Frame(1000);
    f.windowsInUse = 0xFFFF;
    w.Run(f, 1);
    EXPECT_EQ(w.b.bandWindowCount, 16u);
    EXPECT_EQ(w.b.uniformBandWeights, 1);
    f.floatingIndex = 3;
    w.Run(f, 1);
    EXPECT_EQ(w.b.bandWindowCount, 15u);
    EXPECT_EQ(w.b.uniformBandWeights, 0);
    f.faceSizeWord = 0x00200020, f.faceIndex = 3;  // the face is the floating window
    w.Run(f, 1);
    EXPECT_EQ(w.b.bandWindowCount, 0u);
}

TEST(AFFocusHint, MotionEndsTheFrameAndForcesTheBands) {
    Watch w;
    sHintFrame still = Frame(1000);
    still.haveGravity = true;
    still.gravity[0] = 1.0f;
    ASSERT_EQ(w.Run(still, 20), 0u);
    ASSERT_EQ(w.h.bandsSet, 1);
    // One shake of 0.1 (0.01 squared, above 0.02 squared).
    sHintFrame shake = still;
    shake.gravity[1] = 0.1f;
    const int64_t before = w.b.scoreHistory7[0][0];
    w.Run(shake, 1);
    EXPECT_GT(w.h.recentMotionMax, 0.0004f);
    EXPECT_EQ(w.b.scoreBandLow[0], 2);  // motion in the last three frames
    EXPECT_EQ(w.b.scoreBandHigh[0], 0);
    EXPECT_EQ(w.b.bandWeight[0], 1u);
    EXPECT_EQ(w.b.scoreHistory7[0][0], before);
    // Back to rest (one more change), then two still frames of motion in
    // the last three: the watch waits; after it every stable window lies
    // outside its forced band and a hint follows after five frames.
    EXPECT_EQ(w.Run(still, 3), 0u);
    EXPECT_EQ(w.Run(still, 10), 5u);
}

TEST(AFFocusHint, OrientationCodes) {
    struct Case {
        const char* what;
        float g[3];
        uint64_t channel;
        uint8_t code;
    } cases[] = {
        {"face up", {0, 0, 1}, 0, 5},
        {"face down", {0, 0, -1}, 0, 4},
        {"upright, channels 0 and 1 mirror x", {-1, 0, 0}, 0, 0},
        {"upright, other channels", {1, 0, 0}, 2, 0},
        {"quarter turn", {0, 1, 0}, 2, 1},
        {"half turn", {-1, 0, 0}, 2, 2},
        {"three quarters", {0, -1, 0}, 2, 3},
    };
    for (const Case& c : cases) {
        sFocusHint h;
        sFocusBands b;
        sHintFrame f = Frame(1000);
        f.channel = c.channel;
        f.haveGravity = true;
        for (int k = 0; k < 3; ++k) f.gravity[k] = c.g[k];
        for (int k = 0; k < 5; ++k) GetFocusHint(h, b, f);
        EXPECT_EQ(h.orientationRing[h.orientationRingIndex], c.code) << c.what;
        EXPECT_EQ(h.dominantOrientation, c.code) << c.what;
    }
    // A length outside 0.85..1.15 changes nothing; four each of two codes
    // leave the dominant code as it was.
    sFocusHint h;
    sFocusBands b;
    sHintFrame f = Frame(1000);
    f.haveGravity = true;
    f.channel = 2;
    f.gravity[1] = 1;
    for (int k = 0; k < 8; ++k) GetFocusHint(h, b, f);
    ASSERT_EQ(h.dominantOrientation, 1);
    const uint32_t at = h.orientationRingIndex;
    f.gravity[1] = 2;
    GetFocusHint(h, b, f);
    EXPECT_EQ(h.orientationRingIndex, at);
    f.gravity[1] = 0, f.gravity[2] = 1;
    for (int k = 0; k < 4; ++k) GetFocusHint(h, b, f);
    EXPECT_EQ(h.dominantOrientation, 1);
    GetFocusHint(h, b, f);
    EXPECT_EQ(h.dominantOrientation, 5);
}

TEST(AFFocusHint, ScanGravitySamplesStopAt256) {
    sFocusHint h;
    sFocusBands b;
    sHintFrame f = Frame(1000);
    f.haveGravity = true, f.gravity[0] = 1;
    f.focusActivity = 1;
    for (int k = 0; k < 300; ++k) GetFocusHint(h, b, f);
    EXPECT_EQ(h.scanGravityCount, 256u);
    EXPECT_EQ(h.motionRingIndex, 300u % 32);
}

TEST(AFFocusHint, VersionOneFaceRules) {
    // A face while the last scan began without an active window: a hint
    // as soon as the bands are set.
    Watch w;
    sHintFrame f = Frame(1000);
    f.faceSizeWord = 0x00400040, f.faceIndex = 0;
    f.roiSnapshot[4] = 0xFFFF;
    EXPECT_EQ(w.Run(f, 20), 8u);
    EXPECT_EQ(w.h.facePresent, 1);
    // A face of about the snapshot's height whose window stays in band:
    // no hint.
    Watch same;
    f.roiSnapshot[4] = 0, f.roiSnapshot[3] = 0x40;
    EXPECT_EQ(same.Run(f, 60), 0u);
    // The same face with its score out of the widened band (d = 2: below
    // 425) waits twice the trigger frames.
    ASSERT_EQ(same.Run(f, 1), 0u);
    sHintFrame away = f;
    away.windowScores[0] = 300;
    const uint32_t at = same.Run(away, 60);
    EXPECT_EQ(at, 7u + 10u);
    // A face whose height differs by more than 20 % goes to the band
    // comparison (five frames once stable).
    Watch other;
    sHintFrame grown = f;
    grown.roiSnapshot[3] = 0x20;
    ASSERT_EQ(other.Run(grown, 20), 0u);
    grown.windowScores[0] = 800;
    EXPECT_EQ(other.Run(grown, 40), 10u);
}

TEST(AFFocusHint, VersionTwoMotionMakesEveryWindowOutside) {
    Watch w;
    sHintFrame still = Frame(1000, 2);
    still.haveGravity = true, still.gravity[0] = 1;
    w.h.previousGravity[0] = 1;  // as the channel's start takes it
    ASSERT_EQ(w.Run(still, 20), 0u);
    ASSERT_EQ(w.h.hintMotion, 0);
    sHintFrame shake = still;
    shake.gravity[1] = 0.1f;
    w.Run(shake, 1);
    EXPECT_EQ(w.h.hintMotion, 1);
    // The motion (the shake and the return to rest) in the last three
    // frames ends three frames; then every window counts as outside,
    // whatever its score.
    EXPECT_EQ(w.Run(still, 10), 3u + 5u);
    EXPECT_EQ(w.h.hintMotion, 0);  // cleared by the hint
}

TEST(AFFocusHint, VersionTwoWidensTheBands) {
    // The brightness band is widened five times: a score change alone
    // inside the widened score band (factor 1) still leaves it.
    Watch w;
    ASSERT_EQ(w.Run(Frame(1000, 2), 20), 0u);
    EXPECT_EQ(w.Run(Frame(800, 2), 40), 10u);
    // A brightness change inside its widened band is not outside.
    Watch v;
    ASSERT_EQ(v.Run(Frame(1000, 2), 20), 0u);
    sHintFrame dim = Frame(1000, 2);
    dim.windowLuma[0] = 70.0f;  // above 85 / 5
    EXPECT_EQ(v.Run(dim, 40), 0u);
}

TEST(AFFocusHint, VersionThreeWatchesTheBlurMeasures) {
    auto blurred = [](float m0) {
        sHintFrame f = Frame(1000, 3);
        f.blur[0][0] = m0, f.blur[0][1] = 5.0f, f.blur[0][2] = 1.0f, f.blur[0][3] = 3.0f;
        return f;
    };
    Watch w;
    ASSERT_EQ(w.Run(blurred(10.0f), 20), 0u);
    EXPECT_DOUBLE_EQ(w.b.blurHistory7[0][0][0], 2.0);  // A = m3 - m2
    EXPECT_DOUBLE_EQ(w.b.blurHistory7[1][0][0], 10.0);
    EXPECT_DOUBLE_EQ(w.b.blurHistory7[2][0][0], 5.0);
    // No spread: B's lower band is 0.7 of its mean, its upper the mean.
    EXPECT_DOUBLE_EQ(w.b.blurLowerBound[1][0], 10.0);
    EXPECT_DOUBLE_EQ(w.b.blurUpperBound[1][0], 10.0);
    // A blur measure leaving its band counts at once without focus-now
    // (no stability needed): five frames.
    EXPECT_EQ(w.Run(blurred(12.0f), 40), 5u);
    EXPECT_GT(w.h.blurOutsideWeight[1], 0u);
}

// Time-of-flight focus replaces the window rule: in restricted mode a
// target that moved with the lens outside its window hints the next frame,
// in instant mode any move of more than a step hints at once; leaving a
// mode counts every window outside unless in the blind spot.
TEST(AFFocusHint, TimeOfFlightOverridesTheWindowRule) {
    struct Case {
        const char* name;
        uint32_t mode, prev;
        uint16_t target, upper, lower, lens;
        float distance;
        bool blindSpot;
        uint32_t hintAt;  // frame of the hint after the settled watch; 0 none
    } cases[] = {
        {"restricted, lens outside the window", 1, 1, 150, 160, 140, 100, 200.0f, false, 1},
        {"restricted, target within 8", 1, 1, 106, 160, 100, 100, 200.0f, false, 0},
        {"restricted, inside the window", 1, 1, 150, 160, 90, 100, 200.0f, false, 0},
        {"restricted, far subject", 1, 1, 150, 160, 90, 100, 400.0f, false, 1},
        {"instant, two steps off", 2, 2, 102, 255, 0, 100, 200.0f, false, 1},
        {"instant, one step off", 2, 2, 101, 255, 0, 100, 200.0f, false, 0},
        {"normal after a mode", 0, 1, 100, 255, 0, 100, 200.0f, false, 5},
        {"normal after a mode, blind spot", 0, 1, 100, 255, 0, 100, 200.0f, true, 0},
    };
    for (const Case& k : cases) {
        Watch w;
        sHintFrame f = Frame(1000, 2);
        f.tofAF = true;
        f.tofMode = k.mode, f.tofModePrev = k.mode;
        f.tofPositions[0] = 100, f.tofPositions[1] = 255, f.tofPositions[2] = 0;
        f.lensPosition = 100;
        ASSERT_EQ(w.Run(f, 20), 0u) << k.name;
        f.tofModePrev = k.prev;
        f.tofPositions[0] = k.target, f.tofPositions[1] = k.upper, f.tofPositions[2] = k.lower;
        f.lensPosition = k.lens;
        f.tofDistanceT = k.distance;
        f.tofBlindSpot = k.blindSpot;
        EXPECT_EQ(w.Run(f, 10), k.hintAt) << k.name;
    }
}

// The time-of-flight rows' means are those of the target and the two
// auxiliary rows, truncated toward zero; instant mode uses them at once.
TEST(AFFocusHint, TimeOfFlightRowsAndInstantModesShortHistory) {
    Watch w;
    sHintFrame f = Frame(1000, 2);
    f.tofAF = true;
    f.tofPositions[0] = 100, f.tofAux[0] = 10, f.tofAux[1] = 3;
    w.Run(f, 8);
    EXPECT_EQ(w.b.tofHistory7[1][0], 100);
    EXPECT_EQ(w.h.tofMean7[0], 10);
    EXPECT_EQ(w.h.tofMean7[1], 100);
    f.tofPositions[0] = 107;
    w.Run(f, 1);
    EXPECT_EQ(w.h.tofMean7[1], 101);
    EXPECT_EQ(w.h.tofMean7Prev[1], 100);
    // Instant mode with the lens on the target: no hint, the bands set on
    // the first frame.
    Watch instant;
    f.tofMode = 2;
    f.lensPosition = 107;
    EXPECT_EQ(instant.Run(f, 1), 0u);
    EXPECT_EQ(instant.h.historyFill, 0u);
    EXPECT_EQ(instant.h.bandsSet, 1);
}

// With the debug flag, version 3 traces each window's decisions.
TEST(AFFocusHint, VersionThreeTracesEachWindow) {
    camtest::Camera c;
    size_t quiet = 1;
    c.run([&] {
        Watch w;
        sHintFrame f = Frame(1000, 3);
        f.debug = true;
        f.blur[0][0] = 10.0f, f.blur[0][1] = 5.0f, f.blur[0][2] = 1.0f, f.blur[0][3] = 3.0f;
        w.Run(f, 20);
        f.blur[0][0] = 12.0f;
        w.Run(f, 1);
        f.debug = false;
        const size_t before = camtest::Camera::count("AFTriggerWin");
        w.Run(f, 1);
        quiet = camtest::Camera::count("AFTriggerWin") - before;
    });
    EXPECT_EQ(camtest::Camera::count(
                  "AFDBG CH[0]: AFTriggerWin[ 0]=1: BS=[1] BE=[0] SH1=[1] SH2=[0] DEPTH=[0] WBEXT=[2.000]\n"),
              1u);
    EXPECT_EQ(quiet, 0u);
}

TEST(AFFocusHint, TuningValues) {
    sFocusHint h;
    sFocusBands b;
    sHintFrame f = Frame(1000);
    UpdateFocusHintTuningV1(h, b, f);
    EXPECT_EQ(b.scoreBandLowPct, 300u);
    EXPECT_EQ(b.scoreBandFloorPct, 85u);
    EXPECT_FLOAT_EQ(b.metricBandHighPct, 300.0f);
    EXPECT_EQ(h.triggerFrames, 5u);
    EXPECT_EQ(h.holdFrames, 1u);
    EXPECT_EQ(h.hintPdafFrameLimit, 1u);
    EXPECT_FLOAT_EQ(h.metricBandWiden, 5.0f);
    // Focus-now, not slow, no phase detection: the fast row.
    f.focusNowKind = 1;
    UpdateFocusHintTuningV1(h, b, f);
    EXPECT_EQ(b.scoreBandLowPct, 240u);
    EXPECT_FLOAT_EQ(h.outsideRatio, 0.5f);
    EXPECT_EQ(h.holdFrames, 0u);
    EXPECT_EQ(h.historyLength, 5u);
    EXPECT_FLOAT_EQ(h.motionThreshold, 0.007f);
    // Slow with phase detection at 10 lux: L between l = 325 and 450.
    f.preferPdaf = true, f.pdafValid = true, f.lux = 10.0f;
    UpdateFocusHintTuningV1(h, b, f);
    EXPECT_EQ(b.scoreBandLowPct, 387u);
    EXPECT_EQ(b.scoreBandFloorPct, 90u);
    EXPECT_EQ(h.triggerFrames, 9u);
    // Version 3, channel 1 without focus-now.
    sHintFrame g = Frame(1000, 3);
    g.channel = 1;
    UpdateFocusHintTuningV3(h, b, g);
    EXPECT_DOUBLE_EQ(b.blurBandALow, 3.0);
    EXPECT_DOUBLE_EQ(b.blurBandHigh, 10.0);
    EXPECT_DOUBLE_EQ(b.blurBandFloor, 0.5);
    EXPECT_FLOAT_EQ(h.blurStablePct[2], 20.0f);
}

TEST(AFFocusHint, ResetKeepsHistoriesAndMeans) {
    Watch w;
    w.Run(Frame(1000), 20);
    w.h.hintMotion = w.h.faceEntered = w.h.hintMasterChanged = 1;
    ResetFocusHintParams(w.h);
    EXPECT_EQ(w.h.bandsSet, 0);
    EXPECT_EQ(w.h.historyFill, 0u);
    EXPECT_EQ(w.h.hintMotion + w.h.faceEntered + w.h.hintMasterChanged, 0);
    EXPECT_EQ(w.h.scoreMean7[0], 1000);
    EXPECT_EQ(w.b.scoreHistory7[0][6], 1000);
}

template <typename T>
T At(const std::vector<uint8_t>& d, uint32_t at) {
    T v;
    memcpy(&v, d.data() + at, sizeof v);
    return v;
}

TEST(AFFocusHint, TheWatchReachesTheHostSectionsAtTheirPlaces) {
    Watch w;
    sHintFrame f = Frame(1000, 3);
    f.blur[0][0] = 10.0f, f.blur[0][3] = 3.0f, f.blur[0][2] = 1.0f;
    w.Run(f, 9);
    w.h.outsideFrames = 3, w.h.hintSceneChange = 1, w.h.hintMotion = 1;
    sSearchSetup s;
    s.searchPositions[0] = 13, s.searchPositions[15] = 200;
    std::vector<uint8_t> cbaf(kCbafDebugBytes, 0xEE), blur(kBlurDebugHintBytes + 16, 0xEE);
    UpdateFocusHintHostMetaData(w.h, w.b, s, cbaf.data(), blur.data(), 1);
    EXPECT_EQ(At<uint32_t>(cbaf, 36), 1u);
    EXPECT_EQ(At<uint64_t>(cbaf, 440), static_cast<uint64_t>(w.b.scoreBandLow[0]));
    EXPECT_EQ(At<uint64_t>(cbaf, 696), w.b.bandWeight[0]);
    EXPECT_EQ(At<uint32_t>(cbaf, 824), 1u);
    EXPECT_EQ(At<uint32_t>(cbaf, 832), w.h.historyFill);
    EXPECT_EQ(At<uint32_t>(cbaf, 840), 3u);
    EXPECT_EQ(At<uint32_t>(cbaf, 860), 5u);
    EXPECT_EQ(At<uint32_t>(cbaf, 884), 13u);
    EXPECT_EQ(At<uint32_t>(cbaf, 896), 0u);   // scanRangeLow
    EXPECT_EQ(At<uint32_t>(cbaf, 908), 13u);  // scanRangeFloor
    EXPECT_EQ(At<uint16_t>(cbaf, 922), 42u);  // matrixDefaultPosition
    EXPECT_EQ(cbaf[924], 13);
    EXPECT_EQ(cbaf[939], 200);
    EXPECT_FLOAT_EQ(At<float>(cbaf, 944), 70.0f);
    EXPECT_EQ(cbaf[956], 1);
    EXPECT_EQ(cbaf[960], 0xEE);  // the bytes copied as stored are not this writer's
    EXPECT_EQ(At<int64_t>(cbaf, 25692), 1000);
    EXPECT_EQ(At<int64_t>(cbaf, 26588), 1000);  // scoreMean7[0]
    EXPECT_FLOAT_EQ(At<float>(cbaf, 26848), 100.0f);
    EXPECT_EQ(At<uint32_t>(cbaf, 27940), 7u);
    EXPECT_EQ(At<uint32_t>(cbaf, 27988), 0u);  // hintFlashRebuilt
    EXPECT_DOUBLE_EQ(At<double>(cbaf, 30148), 2.0);
    EXPECT_EQ(cbaf[30164], 0xEE);
    EXPECT_EQ(At<uint32_t>(blur, 0), 1u);
    EXPECT_EQ(At<uint32_t>(blur, 4), 1u);
    EXPECT_DOUBLE_EQ(At<double>(blur, 8), w.b.blurBandALow);
    EXPECT_DOUBLE_EQ(At<double>(blur, 48), 2.0);     // measure A, newest
    EXPECT_DOUBLE_EQ(At<double>(blur, 1200), 10.0);  // measure B
    EXPECT_EQ(blur[5100], 1);
    EXPECT_EQ(blur[kBlurDebugHintBytes], 0xEE);
    // Missing sections are skipped.
    UpdateFocusHintHostMetaData(w.h, w.b, s, nullptr, nullptr, 0);
}

}  // namespace
