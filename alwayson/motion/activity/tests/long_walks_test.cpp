// Long walks and runs of the board's motion chip, at the cadences and
// carry positions people use: the steps reported hold the simulated
// person's own count within 1 %, and a run is named running.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "alwayson/motion/activity/motion_state.h"
#include "alwayson/motion/activity/relays.h"
#include "alwayson/motion/service/tests/motion_fixture.h"
#include "sim/devices/motion_scenario.h"

namespace {

using namespace motion_test;
using Kind = sim::GeneratedMotion::Kind;

constexpr uint32_t kWalkingType = 0x10, kRunningType = 0x20;
constexpr double kStandBefore = 8, kStandAfter = 16, kDecisionSeconds = 2.56;

uint32_t u32_at(const std::vector<uint8_t>& p, size_t at) {
    uint32_t v;
    memcpy(&v, &p[at], 4);
    return v;
}

struct Walk {
    const char* name;
    Kind kind;
    double cadence, bounce;
    sim::Vec3 carry;  // the device's attitude as a rotation vector
    uint64_t steps;
};

// Flat in a hand, or upright in a trouser pocket.
constexpr sim::Vec3 kHand{0.5, 0.2, 0}, kPocket{1.45, 0.3, 0.2};

void PrintTo(const Walk& w, std::ostream* os) { *os << w.name; }

class LongWalk : public MotionZma, public testing::WithParamInterface<Walk> {};

TEST_P(LongWalk, CountsTheWalkedStepsWithinOnePercent) {
    const Walk& w = GetParam();
    sim::GeneratedMotion::Story story;
    story.kind = w.kind;
    story.start = sim::quat_from_rotation_vector(w.carry);
    story.cadence = w.cadence;
    story.bounce = w.bounce;
    story.walkFrom = kStandBefore;
    story.walkSteps = w.steps;
    story.accelNoise = 0.01;
    story.seed = uint32_t(w.steps);
    sim::GeneratedMotion scenario(story);
    const double walkEnd = kStandBefore + double(w.steps) / w.cadence;
    board_->motion().set_scenario(&scenario);
    MtqMotionStateModule* module = nullptr;
    prepare_ = [&module] {
        new MtqActivityChangeFilter;
        new MtqStepRelay;
        module = new MtqMotionStateModule;
    };
    // The classifier's class at every decision point of the walk's second
    // half, when its windows hold only the gait.
    std::vector<uint32_t> classes;
    const uint64_t total_us = uint64_t((walkEnd + kStandAfter) * 1e6);
    start(total_us + 100000, [&](QelServiceTableEntry* row) {
        motion(row, configure({{1, 1}, {2, 1}}));
        const double half = (kStandBefore + walkEnd) / 2;
        wait_us(uint64_t(half * 1e6));
        for (double t = half; t + kDecisionSeconds < walkEnd; t += kDecisionSeconds) {
            wait_us(uint64_t(kDecisionSeconds * 1e6));
            classes.push_back(module->lastClassCode);
        }
        wait_us(total_us - uint64_t((half + kDecisionSeconds * double(classes.size())) * 1e6));
    });
    board_->motion().set_scenario(nullptr);
    const uint64_t truth = scenario.truth(walkEnd + kStandAfter).steps;
    ASSERT_EQ(truth, w.steps);
    const std::vector<Packet> steps = of_kind(4);
    ASSERT_FALSE(steps.empty());
    const uint32_t total = u32_at(steps.back().bytes, 4);
    // Within 1 %; a short walk may gain or lose a step at its edges, where
    // the gait's first and last strides meet the stand in either phase.
    EXPECT_LE(std::abs(double(total) - double(truth)), std::max(1.0, double(truth) / 100)) << total << " of " << truth;

    const bool running = w.kind == Kind::kRunning;
    // A short walk's decisions still hold the stand before it.
    if (walkEnd - kStandBefore >= 60) {
        ASSERT_GE(classes.size(), 4u);
        for (size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(classes[i], running ? kRunningType : kWalkingType) << i;
    }
    // The host hears a walk as walking, moving, and, once it stands
    // again, not moving; a run's strides are of the fast regime.
    bool walked = false;
    for (const Packet& p : of_kind(3)) walked |= u32_at(p.bytes, 4) == kWalkingType;
    EXPECT_TRUE(walked);
    EXPECT_EQ(of_kind(3).back().bytes[10], 0);
    const std::vector<Packet> carry = of_kind(28);
    ASSERT_FALSE(carry.empty());
    EXPECT_EQ(carry.back().bytes[2], running ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Gaits, LongWalk,
                         testing::Values(Walk{"SlowInHand", Kind::kWalking, 1.6, 0.25, kHand, 320},
                                         Walk{"SlowInPocket", Kind::kWalking, 1.6, 0.25, kPocket, 304},
                                         Walk{"EasyInHand", Kind::kWalking, 1.9, 0.3, kHand, 304},
                                         Walk{"BriskInPocket", Kind::kWalking, 2.2, 0.35, kPocket, 330},
                                         Walk{"BriskInHand", Kind::kWalking, 2.2, 0.3, kHand, 308},
                                         Walk{"RunInHand", Kind::kRunning, 2.8, 0.6, kHand, 336},
                                         Walk{"RunInPocket", Kind::kRunning, 2.8, 0.9, kPocket, 364},
                                         // Short walks, a step either way at most.
                                         Walk{"SixtySlow", Kind::kWalking, 1.6, 0.25, kHand, 60},
                                         Walk{"ThirtyEasy", Kind::kWalking, 1.9, 0.3, kHand, 30},
                                         Walk{"HundredTwentyBriskInPocket", Kind::kWalking, 2.2, 0.35, kPocket, 120},
                                         Walk{"EightyRun", Kind::kRunning, 2.8, 0.6, kHand, 80}),
                         [](const testing::TestParamInfo<Walk>& i) { return std::string(i.param.name); });

}  // namespace
