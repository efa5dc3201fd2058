// The pace tracker: starting, dropping, resets, restarts and its outputs.
#include <gtest/gtest.h>
#include <math.h>

#include "alwayson/motion/activity/pace_tracker.h"

namespace {

// An interval of `pace` s/m over 10 m at 1.8 steps a second.
void walk(MtqPaceTracker& t, float pace, float metres = 10.0f) {
    const float duration = pace * metres;
    t.update(static_cast<int32_t>(duration * 1.8f + 0.5f), duration, metres);
}

TEST(MotionPaceTracker, TwoAgreeingIntervalsStartTrackingFromTheirTotals) {
    MtqPaceTracker t;
    t.update(9, 5.0f, 6.0f);
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.pace, 0.0f);  // the first alone gives nothing
    t.update(11, 6.0f, 7.0f);
    EXPECT_EQ(t.state, 2);
    EXPECT_FLOAT_EQ(t.pace, 11.0f / 13.0f);
    EXPECT_FLOAT_EQ(t.cadence, 20.0f / 11.0f);
    EXPECT_EQ(t.pending, 0u);
    EXPECT_EQ(t.accepted.count, 2u);
}

TEST(MotionPaceTracker, SlowShortOrUnreadableIntervalsNeverEnterTheRings) {
    struct Case {
        float duration, distance;
    };
    const Case cases[] = {{13.2f, 10.0f}, {1.0f, 0.039f}, {NAN, 10.0f}, {5.0f, NAN}};
    for (const Case& c : cases) {
        MtqPaceTracker t;
        t.update(10, c.duration, c.distance);
        EXPECT_EQ(t.recent.count, 0u) << c.duration << " " << c.distance;
    }
}

TEST(MotionPaceTracker, ShortIntervalsResetOnTheThirdAndClearOnTheFifth) {
    MtqPaceTracker t;
    walk(t, 0.8f);
    walk(t, 0.8f);
    ASSERT_EQ(t.state, 2);
    const float pace = t.pace;
    for (int i = 1; i <= 5; ++i) {
        t.update(0, 1.0f, 0.0f);
        EXPECT_EQ(t.state, i >= 3 ? 0 : 2) << i;
        EXPECT_EQ(t.pace, i >= 5 ? 0.0f : pace) << i;
    }
    EXPECT_EQ(t.recent.count, 0u);
}

TEST(MotionPaceTracker, ThreeIntervalsAgreeingOnANewLevelRestartFromTheNewest) {
    MtqPaceTracker t;
    walk(t, 0.8f);
    walk(t, 0.8f);
    ASSERT_FLOAT_EQ(t.pace, 0.8f);
    walk(t, 0.6f);  // off the tracked pace by more than its 10 %: pending
    EXPECT_EQ(t.pending, 1u);
    walk(t, 0.6f);
    EXPECT_EQ(t.pending, 2u);
    EXPECT_FLOAT_EQ(t.pace, 0.8f);
    walk(t, 0.61f);
    EXPECT_EQ(t.state, 2);
    EXPECT_FLOAT_EQ(t.pace, 0.61f);  // the newest alone
    EXPECT_EQ(t.accepted.count, 1u);
    EXPECT_EQ(t.recent.count, 1u);
}

TEST(MotionPaceTracker, AnIntervalNearTheTrackedPaceIsAcceptedWithItsPendingOnes) {
    MtqPaceTracker t;
    walk(t, 0.8f);
    walk(t, 0.8f);
    walk(t, 0.5f);  // an outlier
    ASSERT_EQ(t.pending, 1u);
    walk(t, 0.82f);  // back on the pace: only it is taken
    EXPECT_EQ(t.pending, 0u);
    EXPECT_EQ(t.accepted.count, 3u);
    EXPECT_NEAR(t.pace, (8.0f + 8.0f + 8.2f) / 30.0f, 1e-6);
}

TEST(MotionPaceTracker, AStepwiseDriftAwayFromTheTrackedPaceWaits) {
    MtqPaceTracker t;
    walk(t, 0.8f);
    walk(t, 0.8f);
    walk(t, 0.5f);
    walk(t, 0.57f);
    ASSERT_EQ(t.pending, 2u);
    walk(t, 0.64f);  // neighbours agree, the ends of three do not
    EXPECT_EQ(t.pending, 3u);
    EXPECT_FLOAT_EQ(t.pace, 0.8f);
}

TEST(MotionPaceTracker, FourPendingIntervalsReset) {
    MtqPaceTracker t;
    walk(t, 0.8f);
    walk(t, 0.8f);
    walk(t, 0.3f);
    walk(t, 1.2f);
    walk(t, 0.3f);
    EXPECT_EQ(t.pending, 3u);
    walk(t, 1.2f);
    EXPECT_EQ(t.state, 0);
    EXPECT_EQ(t.pending, 0u);
    EXPECT_FLOAT_EQ(t.pace, 0.8f);  // kept until idle resets clear it
}

TEST(MotionPaceTracker, TinyMeansTrackWithNoOutput) {
    MtqPaceTracker t;
    t.update(0, 0.04f, 0.05f);
    t.update(0, 0.04f, 0.05f);
    EXPECT_EQ(t.state, 2);
    EXPECT_EQ(t.pace, 0.0f);
    EXPECT_EQ(t.cadence, 0.0f);
}

}  // namespace
