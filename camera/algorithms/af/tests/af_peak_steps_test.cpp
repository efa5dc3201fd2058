// Peak tracking's steps: the speed table's start steps with their caps and
// overrides, and the bounded move's shrinking steps at the range's ends.
#include <math.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_peak_steps.h"

namespace {

using namespace af;

std::vector<int> Moves(uint16_t from, uint16_t to) {
    std::vector<int> moves;
    for (int guard = 0; from != to && guard < 300; ++guard) {
        const uint16_t next = PeakTrackingBoundedMove(from, to);
        moves.push_back(next > from ? next - from : -(from - next));
        from = next;
    }
    return moves;
}

TEST(AfPeakSteps, BoundedMoveShrinksTowardsTheTarget) {
    EXPECT_EQ(Moves(20, 220), (std::vector<int>{64, 64, 44, 17, 7, 3, 1}));
    EXPECT_EQ(Moves(220, 20), (std::vector<int>{-64, -64, -44, -17, -7, -3, -1}));
    EXPECT_EQ(Moves(0, 255), (std::vector<int>{64, 64, 64, 38, 16, 6, 2, 1}));
    EXPECT_EQ(Moves(100, 101), (std::vector<int>{1}));
    EXPECT_EQ(PeakTrackingBoundedMove(140, 140), 140);
    EXPECT_EQ(PeakTrackingBoundedMove(0, 2), 2);  // 60 x 2 = 120: a step of 2 reaches it
}

TEST(AfPeakSteps, StartStepsFollowTheTableAndItsCaps) {
    struct Case {
        unsigned speedIndex;
        uint32_t overrideIn;
        bool newStats;
        float microns;
        uint32_t coarse, fine, step, overrideOut;
    };
    const Case cases[] = {
        {0, 0, false, 1, 13, 25, 13, 0},    // the default table
        {10, 0, false, 1, 18, 25, 18, 0},   // entry 10 is its own cap
        {0x107, 0, false, 1, 4, 7, 4, 7},   // bit 8 with low byte 7
        {3, 7, false, 1, 4, 7, 4, 7},       // an earlier override holds
        {11, 0, false, 1, 4, 0, 4, 0},      // past the table, no override
        {0, 0, true, 2.0f, 6, 12, 6, 0},    // scaled by the lens step, truncated
        {0, 0, true, 0.0f, 13, 25, 13, 0},  // a zero lens step leaves them unscaled
        {0, 0, true, NAN, 13, 25, 13, 0},
    };
    for (const Case& c : cases) {
        const PeakTrackingSteps s = PeakTrackingStartSteps(nullptr, c.speedIndex, c.overrideIn, c.newStats, c.microns);
        EXPECT_EQ(s.coarse, c.coarse) << c.speedIndex;
        EXPECT_EQ(s.fine, c.fine) << c.speedIndex;
        EXPECT_EQ(s.step, c.step) << c.speedIndex;
        EXPECT_EQ(s.speedOverride, c.overrideOut) << c.speedIndex;
    }
    sFocusPeakTrackingSpeedTable t = DefaultPeakTrackingSpeedTable();
    t.entry[2][0] = 40, t.entry[2][1] = 60;
    const PeakTrackingSteps s = PeakTrackingStartSteps(&t, 2, 0, false, 1);
    EXPECT_EQ(s.coarse, 40u);
    EXPECT_EQ(s.step, 18u);  // capped at entry 10's first-phase step
    EXPECT_EQ(PeakTrackingFineStepCap(&t, s.fine, false, 1), 25u);
    EXPECT_EQ(PeakTrackingFineStepCap(nullptr, 7, false, 1), 7u);
}

}  // namespace
