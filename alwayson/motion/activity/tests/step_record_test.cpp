// The step record of a publication and the totals it starts again.
#include <gtest/gtest.h>
#include <string.h>

#include "alwayson/motion/activity/step_record.h"

namespace {

// Copying the bytes out works at any offset and alignment, where a cast pointer would not.
template <typename T>
T at(const uint8_t* r, size_t offset) {
    T v;
    memcpy(&v, r + offset, sizeof v);
    return v;
}

TEST(MotionStepRecord, BoutTimesFollowThePreviousPublication) {
    struct Case {
        const char* what;
        uint64_t earliest, previous;
        int32_t steps;
        float duration;
        uint64_t first, end, previousAfter;
    };
    // Times are in microseconds and durations in seconds. When the bout is newer than the previous
    // one, its start is the first step and the end is start plus duration, 10 s + 2.5 s = 12.5 s.
    // When it is going on, the earliest start serves as the end and the first step is counted back
    // from it.
    const Case cases[] = {
        {"a bout that began since the last publication", 10'000'000, 0, 5, 2.5f, 10'000'000, 12'500'000, 10'000'000},
        // Going on: the first step lies (n - 1) / n of the duration back.
        {"a bout going on", 20'000'000, 10'000'000, 5, 2.5f, 18'000'000, 20'000'000, 20'000'000},
        {"one step since: the bout start itself", 20'000'000, 10'000'000, 1, 0.5f, 20'000'000, 20'000'000, 20'000'000},
        {"no steps since", 20'000'000, 10'000'000, 0, 2.5f, 0, 20'000'000, 0},
        {"no bout start", 0, 10'000'000, 4, 2.0f, 0, 0, 0},
        {"back past the clock's start", 1'000'000, 10'000'000, 5, 2.5f, 0, 1'000'000, 1'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MtqStepTotals t;
        t.totalSteps = 321;
        t.duration = 60;
        t.stepsSince = c.steps;
        t.durationSince = c.duration;
        t.distanceCmSince = 350;
        t.distanceMSince = 3.5f;
        t.earliestBoutStart = c.earliest;
        t.previousBoutStart = c.previous;
        t.averageStride = 70;
        uint8_t r[kMtqStepRecordBytes];
        // The fill is not zero, so a gap the builder left unwritten would fail the check for zero
        // bytes below.
        memset(r, 0xEE, sizeof r);
        mtq_build_step_record(&t, {0.9f, 1.8f, 4.5f, 30'000'000}, r);
        EXPECT_EQ(at<uint32_t>(r, 0), 321u);
        EXPECT_EQ(r[4], 70);
        // The OR of these bytes is 0 just when all of them are.
        EXPECT_EQ(r[5] | r[6] | r[7] | r[20] | r[21] | r[22] | r[23], 0);
        EXPECT_EQ(at<float>(r, 8), 0.9f);
        EXPECT_EQ(at<float>(r, 12), 60.0f);
        EXPECT_EQ(at<int32_t>(r, 16), c.steps);
        EXPECT_EQ(at<uint64_t>(r, 24), c.first);
        EXPECT_EQ(at<uint64_t>(r, 32), c.earliest);
        EXPECT_EQ(at<uint64_t>(r, 40), c.end);
        EXPECT_EQ(at<uint64_t>(r, 48), 30'000'000u);
        EXPECT_EQ(at<float>(r, 56), 1.8f);
        EXPECT_EQ(at<float>(r, 60), 4.5f);
        // The bout start moves into the previous one before it is cleared, which lets the next
        // publication tell a new bout from one going on. Without steps it becomes 0.
        EXPECT_EQ(t.previousBoutStart, c.previousAfter);
        EXPECT_EQ(t.earliestBoutStart, 0u);
        EXPECT_EQ(t.stepsSince, 0);
        EXPECT_EQ(t.durationSince, 0.0f);
        EXPECT_EQ(t.distanceCmSince, 0u);
        EXPECT_EQ(t.distanceMSince, 0.0f);
        EXPECT_EQ(t.averageStride, 0);
        EXPECT_EQ(t.totalSteps, 321u);  // never cleared
        EXPECT_EQ(t.duration, 60.0f);
    }
}

}  // namespace
