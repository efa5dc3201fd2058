// The quiescence and mounting machine: stillness, the mounting frame, GPS
// motion and the mount tracker.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/activity/quiescence_machine.h"

namespace {

// Drives the quiescence machine one batch at a time without running the preprocessor. The fixture
// writes the figures the machine reads, the short-window statistics, the tilt and the newest time,
// straight into p, and each call of batch() advances the clock before it evaluates. still() and
// moving() repeat this with a tiny or a large variance. The tests then read the state, the
// rotation p is told to use, and the summary. Tests that loop over cases set the machine up again,
// since state carries over from batch to batch.
constexpr uint64_t kBatch = 320'000;  // µs of one batch of 32 at 100 Hz

struct MotionQuiescenceMachine : ::testing::Test {
    MtqSamplePreprocessor p;
    MtqDrivingStateMachine a2;
    MtqQuiescenceMachine q;
    float gravity[3] = {0.1f, 0.2f, 0.97f};

    void SetUp() override {
        for (int i = 0; i < 16; ++i) p.ring50.push(gravity[0], gravity[1], gravity[2]);
        p.tiltStats = {1.0f, 0.01f};
        q.start(&p, &a2);
    }
    // One batch with these short-window figures (all three axes).
    void batch(float variance, float meanXZ = 0.0f) {
        // Y gets a mean of 1 as if gravity lay on it, while x and z share meanXZ, so a nonzero
        // meanXZ stands for a device off the frame's axis.
        for (MtqAxisStats& s : p.stats16) s = {meanXZ, variance};
        p.stats16[1].mean = 1.0f;
        p.newest += kBatch;
        q.evaluate();
    }
    void still(int n) {
        for (int i = 0; i < n; ++i) batch(1e-6f);
    }
    void moving(int n, float tilt, float tiltVariance = 0.01f) {
        p.tiltStats = {tilt, tiltVariance};
        for (int i = 0; i < n; ++i) batch(0.01f);
    }
};

TEST_F(MotionQuiescenceMachine, LyingVeryStillSettlesIntoTheFrameAfterNineBatches) {
    EXPECT_EQ(q.machine.state, 0);
    // Ten batches reach state 2 with rotation still off; the eleventh settles into state 1 and
    // turns it on.
    still(10);
    EXPECT_EQ(q.machine.state, 2);
    EXPECT_EQ(p.rotate, 0);
    still(1);
    EXPECT_EQ(q.machine.state, 1);
    ASSERT_EQ(p.rotate, 1);
    // The frame puts the mean gravity on y'.
    const float g[3] = {gravity[0], gravity[1], gravity[2]};
    // The first turn, by angleA, takes x to zero and leaves t on z. The second, by angleB, takes
    // that z to zero as well, so the whole vector ends on y'.
    const float t = g[0] * sinf(p.angleA) + g[2] * cosf(p.angleA);
    EXPECT_NEAR(g[0] * cosf(p.angleA) - g[2] * sinf(p.angleA), 0.0f, 1e-6);
    EXPECT_NEAR(t * cosf(p.angleB) - g[1] * sinf(p.angleB), 0.0f, 1e-6);
    // Tilt is measured from -z, so this pose with z at +0.97 comes out near 2.9 rad. The 0.05 is
    // 0.1 squared plus 0.2 squared.
    EXPECT_NEAR(p.tiltAngle, atan2f(sqrtf(0.05f), -0.97f), 1e-6);
    MtqActivitySummary s;
    q.summary(&s);
    EXPECT_EQ(s.typeMask, 1u);
    EXPECT_EQ(s.secondaryTypeMask, 1u);
    EXPECT_EQ(s.moving, 0);
    EXPECT_EQ(s.confidence, 2);
    EXPECT_EQ(s.secondaryConfidence, 2);
    EXPECT_EQ(s.timestamp, 11 * kBatch);
}

TEST_F(MotionQuiescenceMachine, RotationOnInMotionFallsStillOnlyWhenFlatInTheFrame) {
    struct Case {
        float meanXZ, varianceY;
        uint8_t state, rotate;
    };
    const Case cases[] = {
        {0.004f, 0.001f, 2, 1},
        {0.007f, 0.001f, 3, 0},  // still but off the frame's axis
        {0.004f, 0.0046f, 3, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        // State and rotation are forced after SetUp, as the case begins in motion with the frame
        // still applied. Falling still keeps the rotation; staying in motion drops it.
        q.machine.state = 3;
        p.rotate = 1;
        for (MtqAxisStats& s : p.stats16) s = {c.meanXZ, 0.001f};
        p.stats16[1] = {1.0f, c.varianceY};
        q.evaluate();
        EXPECT_EQ(q.machine.state, c.state) << c.meanXZ << " " << c.varianceY;
        EXPECT_EQ(p.rotate, c.rotate);
    }
}

TEST_F(MotionQuiescenceMachine, AFreshGpsSpeedMovesTheDeviceHeldStillOnlyAboveItsLimit) {
    struct Case {
        int stillBatches;  // 5: lying still (2); 11: settled (1)
        float speed;
        uint64_t age;
        uint8_t state;
    };
    const Case cases[] = {
        {5, 3.0f, 0, 3},  {11, 3.0f, 0, 1}, {11, 5.6f, 0, 3}, {5, 3.0f, 1'500'000, 2},  // exactly 1.5 s old: stale
        {5, 0.27f, 0, 2},
    };
    for (const Case& c : cases) {
        q = MtqQuiescenceMachine();
        p = MtqSamplePreprocessor();
        SetUp();
        still(c.stillBatches);
        q.gpsSpeed = c.speed;
        // still(1) moves the clock on by one batch before evaluating, so adding kBatch here makes
        // the fix exactly c.age old when the machine looks at it.
        q.gpsTime = p.newest + kBatch - c.age;
        still(1);
        EXPECT_EQ(q.machine.state, c.state) << c.stillBatches << " " << c.speed << " " << c.age;
    }
}

TEST_F(MotionQuiescenceMachine, AMountNeedsThreeConsecutiveSteadyEvaluationsNearTheReference) {
    still(12);  // settled long enough to keep its tilt as the reference
    const float reference = p.tiltAngle;
    moving(1, reference, 0.2f);  // leaves stillness: shaken, no candidate
    ASSERT_EQ(q.machine.state, 3);
    EXPECT_EQ(q.referenceTilt, reference);
    moving(2, reference + 0.1f);
    moving(1, reference, 0.06f);  // not steady: the run starts again
    // Two steady evaluations came before the shaken one, so a count that survived it would mount
    // here at once. It takes a third in a row.
    moving(2, reference);
    EXPECT_EQ(q.mounted, 0u);
    moving(1, reference);
    EXPECT_EQ(q.mounted, 1u);
    EXPECT_EQ(q.mountStart, p.newest);
    MtqActivitySummary s;
    q.summary(&s);
    EXPECT_EQ(s.typeMask, 4u);
    EXPECT_EQ(s.moving, 1);
    EXPECT_EQ(s.mounted, 1);
    EXPECT_EQ(s.mountedQuality, 1);
    moving(3, reference);
    q.summary(&s);
    EXPECT_EQ(s.mountedQuality, 2);
    moving(1, reference + 0.35f);  // turned through 20 degrees
    EXPECT_EQ(q.mounted, 0u);
    EXPECT_EQ(q.mountStart, kMtqNoMountTime);
}

TEST_F(MotionQuiescenceMachine, AHeldTiltMountsAfterFiveEvaluationsUnlessLowWithoutAVehicle) {
    struct Case {
        float tilt;
        uint8_t vehicleState;
        uint32_t mounted;
    };
    const Case cases[] = {{1.0f, 0, 1}, {0.3f, 0, 0}, {0.3f, 5, 1}};
    for (const Case& c : cases) {
        q = MtqQuiescenceMachine();
        a2.machine.state = c.vehicleState;
        // The tilt has to be in place before start(), which takes its starting level from it.
        p.tiltStats = {c.tilt, 0.01f};
        q.start(&p, &a2);  // L starts at the tilt mean
        moving(4, c.tilt);
        EXPECT_EQ(q.mounted, 0u);
        moving(1, c.tilt + 0.2f);  // within 15 degrees of the held tilt
        EXPECT_EQ(q.mounted, c.mounted) << c.tilt << " " << int(c.vehicleState);
        if (c.mounted) {
            // The reference is the tilt at the moment of mounting, not the level held before: for
            // the first case 1.2, not 1.0.
            EXPECT_FLOAT_EQ(q.referenceTilt, c.tilt + 0.2f);
        }
    }
}

TEST_F(MotionQuiescenceMachine, UnmountedMotionReportsQualityFromTheWindowSpread) {
    moving(1, 1.0f, 0.2f);
    // batch() leaves rotatedWindow alone, so the value set here is what the next evaluation reads.
    // The tilt variance of 0.2 keeps the device from mounting meanwhile, and the quality changes
    // between spreads of 0.17 and 0.19.
    p.rotatedWindow[1].variance = 0.19f;
    moving(1, 1.0f, 0.2f);
    MtqActivitySummary s;
    q.summary(&s);
    EXPECT_EQ(s.mountedQuality, 2);
    p.rotatedWindow[1].variance = 0.17f;
    moving(1, 1.0f, 0.2f);
    q.summary(&s);
    EXPECT_EQ(s.mountedQuality, 0);
}

}  // namespace
