// The classifier's score histories and the running sums they keep.
#include <gtest/gtest.h>

#include <utility>

#include "alwayson/motion/activity/driving_scores.h"
#include "alwayson/motion/core/binary_log.h"

// Checks how class likelihoods become score histories and the running sums in two state machines.
// The fixture starts a class model first, because the scores take the positions of their three
// classes from it. Tests then push likelihoods through feed, where one update reaches both
// machines, and compare histories with sums. The symbol declared here is the base for turning a
// logged offset back into its text.
extern "C" const char __start___zma_log_string[];

namespace {

struct MotionDrivingScores : ::testing::Test {
    void SetUp() override {
        // The ring is shared by all tests, and the refusal test counts its words from zero.
        MtqBinaryLog::resetForTest();
        model.start(&kMtqClassModel);
        ASSERT_TRUE(scores.start(model));
    }
    // Likelihoods with the three scored classes set, the others 0.
    void feed(float semi, float arm, float stowed, bool skip = false, bool a2 = false, uint8_t latch = 0,
              uint32_t code = 0) {
        float l[kMtqClasses] = {};
        l[scores.semiIndex] = semi;
        l[scores.armIndex] = arm;
        l[scores.stowedIndex] = stowed;
        scores.update(l, skip, a2, latch, code, machines);
    }
    MtqGaussianClassModel model;
    MtqDrivingScores scores;
    MtqDrivingStateMachine a1, a2;
    // Assigning fresh machines to a1 and a2 keeps these pointers valid.
    MtqDrivingStateMachine* const machines[2] = {&a1, &a2};
};

TEST_F(MotionDrivingScores, BothMachinesSumExactlyTheLast24Scores) {
    // Six scores more than are kept, so 1 to 6 must leave the sums again.
    for (int i = 1; i <= 30; ++i) feed(float(i), 2.0f * float(i), 0.5f * float(i));
    // 7 + ... + 30 = 444
    for (MtqDrivingStateMachine* m : machines) {
        EXPECT_FLOAT_EQ(m->semiSum, 444.0f);
        EXPECT_FLOAT_EQ(m->armSum, 888.0f);
        EXPECT_FLOAT_EQ(m->stowedSum, 222.0f);
    }
    EXPECT_EQ(scores.semi.count(), 24u);
    EXPECT_EQ(scores.semi.oldest(), 7.0f);
}

TEST_F(MotionDrivingScores, ASkippedModelUndoesTheNewestScoresUnlessAVehicleIsUnderWay) {
    struct Case {
        bool a2Vehicular;
        uint32_t code;
        float semi, arm, stowed;  // the scores pushed second
    };
    // The first feed scores 3, 5, 7. A skipped second feed pushes their negatives, so the semi sum
    // is 3 - 3 = 0; with a2 vehicular it scores normally, giving 3 + 10 = 13.
    const Case cases[] = {
        {false, 0, -3.0f, -5.0f, -7.0f},
        {false, 2, 0.0f, 0.0f, 0.0f},  // mounted and still already: no score
        {true, 0, 10.0f, 20.0f, 30.0f},
    };
    for (const Case& c : cases) {
        // Fresh scores have lost their class positions, so start must run again before feed.
        scores = MtqDrivingScores();
        ASSERT_TRUE(scores.start(model));
        a1 = MtqDrivingStateMachine(), a2 = MtqDrivingStateMachine();
        feed(3.0f, 5.0f, 7.0f);
        feed(10.0f, 20.0f, 30.0f, true, c.a2Vehicular, 0, c.code);
        EXPECT_EQ(scores.semi.newest(), c.semi) << c.a2Vehicular << " " << c.code;
        EXPECT_EQ(scores.arm.newest(), c.arm);
        EXPECT_EQ(scores.stowed.newest(), c.stowed);
        EXPECT_FLOAT_EQ(a2.semiSum, 3.0f + c.semi);
    }
}

TEST_F(MotionDrivingScores, TheLatchFreezesHistoriesAndSums) {
    feed(1.0f, 1.0f, 1.0f);
    // 3 has bit 0 set, so the count and sum stay at 1.
    feed(5.0f, 5.0f, 5.0f, false, false, 3);
    EXPECT_EQ(scores.semi.count(), 1u);
    EXPECT_EQ(a1.semiSum, 1.0f);
    feed(5.0f, 5.0f, 5.0f, false, false, 2);  // only bit 0 latches
    EXPECT_EQ(a1.semiSum, 6.0f);
}

TEST_F(MotionDrivingScores, AScoredClassMayStandFirstInTheModel) {
    MtqClassModelParameters p = kMtqClassModel;
    std::swap(p.codes[0], p.codes[scores.semiIndex]);
    MtqGaussianClassModel m;
    m.start(&p);
    MtqDrivingScores s;
    ASSERT_TRUE(s.start(m));
    // Index 0 is a valid position, not a sign of a missing class.
    EXPECT_EQ(s.semiIndex, 0);
}

TEST_F(MotionDrivingScores, AModelWithoutAScoredClassIsRefusedAndLogged) {
    MtqClassModelParameters p = kMtqClassModel;
    for (uint32_t& code : p.codes)
        if (code == kMtqTypeDrivingArm) code = 0x4;
    MtqGaussianClassModel m;
    m.start(&p);
    MtqDrivingScores s;
    EXPECT_FALSE(s.start(m));
    const MtqLogRing& ring = MtqBinaryLog::ring();
    // Also shows that the fixture's successful start logged nothing.
    ASSERT_EQ(ring.write, 1u);
    EXPECT_NE(std::string(__start___zma_log_string + (ring.words[0] & kMtqLogOffsetMask)).find("kTypeDrivingArm."),
              std::string::npos);
    float l[kMtqClasses] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    s.update(l, false, false, 0, 0, machines);  // refused: nothing moves
    EXPECT_EQ(a1.semiSum, 0.0f);
}

}  // namespace
