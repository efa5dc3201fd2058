// The driving-detection machine: its class and context events, guards,
// running sums and verdict.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "alwayson/motion/activity/driving_machine.h"
#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr uint64_t kSecond = 1'000'000;

// Every time is now, so nothing is stale until a test moves it back. Output starts at 2, so a 1 or
// 3 seen later was written by a row's action.
MtqDrivingContext at(uint64_t now) {
    MtqDrivingContext c{};
    c.output = 2;
    c.now = now;
    c.referenceTime = now;
    c.lastStepTime = now;
    c.gpsSpeedTime = now;
    return c;
}

// Feeds one set of scores `n` times, the outgoing values being the same.
void fill(MtqDrivingStateMachine& m, float arm, float stowed, float semi, int n) {
    // The outgoing values count only once 24 entries are held: 24 calls with 1.0 leave a sum of
    // 24, and the next call takes its outgoing value off.
    for (int i = 0; i < n; ++i) m.updateScores(arm, stowed, semi, arm, stowed, semi);
}

// Each test gets its own machine, but the log is shared by the process and has to be reset for the
// checks on its write count.
struct Fixture : ::testing::Test {
    void SetUp() override { MtqBinaryLog::resetForTest(); }
    MtqDrivingStateMachine m;
    // A class mask of 0 gives event 1, which leads from 0 to 1. A failed ASSERT in here ends this
    // helper only, not the test that called it.
    void toState1() {
        m.postClassEvent(0, 0);
        ASSERT_EQ(m.machine.state, 1);
    }
};

using MotionDrivingMachine = Fixture;

TEST_F(MotionDrivingMachine, ResetLeavesStateZeroWithBothCountersPastThresholds) {
    EXPECT_EQ(m.machine.state, 0);
    EXPECT_EQ(m.machine.id, 8);
    // Both counters start with their guards open: 20 is the count at which state 2 may be left,
    // and 117 is the value the guard test below uses for a long quiet.
    EXPECT_EQ(m.c88, 20);
    EXPECT_EQ(m.c92, 117);
    EXPECT_EQ(MtqBinaryLog::ring().write, 0u);  // machine 8 logs no transition
    m.postClassEvent(0, 0);
    EXPECT_EQ(m.machine.state, 1);
}

// Where each event leads from each state with every guard failing: no
// delta, flag B clear, no recent step, no long quiet, no rising score.
TEST_F(MotionDrivingMachine, EveryStateAnswersEveryEventWithItsGuardsClosed) {
    // Indexed by state and by event less one. Event 8 leads to 7 from every state, and state 7 is
    // left only by event 9.
    const uint8_t to[10][13] = {
        // events 1  2  3  4  5  6  7  8  9 10 11 12 13
        {1, 1, 1, 0, 1, 1, 6, 7, 0, 1, 8, 9, 0},  // 0
        {1, 2, 3, 0, 1, 4, 6, 7, 1, 2, 8, 9, 1},  // 1
        {1, 2, 3, 1, 1, 1, 6, 7, 2, 2, 8, 9, 2},  // 2
        {1, 2, 3, 1, 1, 1, 6, 7, 3, 2, 8, 9, 3},  // 3
        {1, 1, 1, 1, 1, 4, 6, 7, 4, 4, 8, 9, 4},  // 4
        {5, 1, 1, 5, 5, 5, 6, 7, 5, 5, 8, 9, 1},  // 5
        {6, 5, 5, 6, 6, 6, 6, 7, 6, 5, 6, 6, 5},  // 6
        {7, 7, 7, 7, 7, 7, 7, 7, 5, 7, 7, 7, 7},  // 7
        {8, 5, 5, 8, 8, 8, 6, 7, 8, 5, 8, 8, 5},  // 8
        {9, 5, 5, 9, 9, 9, 6, 7, 9, 5, 8, 9, 5},  // 9
    };
    for (uint8_t from = 0; from < 10; ++from) {
        for (uint8_t event = 1; event <= 13; ++event) {
            // A new machine for each pair, so that no counter carries over. c88 keeps its reset
            // value of 20, which is why state 2 goes to 1 on events 1 and 4 here, while the test
            // of twenty quiet decisions sees it stay.
            MtqDrivingStateMachine d;
            d.context = at(300 * kSecond);
            // Zero is 300 s before now, well outside the 120 s in which a step counts as recent.
            d.context.lastStepTime = 0;
            d.context.referenceTime = 0;
            d.c92 = 0;
            d.machine.state = from;
            d.post(event);
            // The casts make gtest print numbers; a uint8_t would come out as a character.
            EXPECT_EQ(d.machine.state, to[from][event - 1]) << int(from) << " on " << int(event);
        }
    }
}

TEST_F(MotionDrivingMachine, OpenGuardsTakeTheirRows) {
    struct Case {
        uint8_t from, event;
        float delta;
        uint8_t flagB;
        bool recentStep, longQuiet, rising;
        uint8_t to, output;
    };
    // An output of 2 is also the starting value, so those rows show that the action left it alone
    // or wrote the same; a 1 or 3 shows a write.
    const Case cases[] = {
        {1, 10, 1, 0, false, false, false, 2, 2},  // with delta the confidence stays
        {1, 10, 0, 0, false, false, false, 2, 1}, {1, 5, 0, 0, false, false, true, 5, 2},
        {5, 4, 0, 0, false, true, false, 1, 2},   {5, 1, 1, 0, false, false, false, 1, 2},
        {5, 6, 1, 0, false, false, false, 1, 2},  {5, 10, 1, 0, false, false, false, 1, 2},
        {5, 10, 0, 0, false, false, false, 5, 1}, {6, 2, 0, 1, false, false, false, 6, 2},  // flag B holds the vehicle
        {6, 3, 0, 0, false, false, false, 5, 1},  {6, 6, 1, 0, false, false, false, 5, 1},
        {6, 4, 0, 0, false, true, false, 1, 2},   {6, 4, 0, 1, false, true, false, 6, 2},
        {6, 10, 1, 0, false, false, false, 5, 1}, {6, 10, 0, 0, false, false, false, 5, 2},
        {6, 10, 1, 1, false, false, false, 6, 2}, {8, 4, 0, 0, false, true, false, 1, 2},
        {8, 10, 1, 0, false, false, false, 5, 1}, {8, 10, 1, 1, false, false, false, 5, 2},
        {8, 6, 0, 0, false, false, false, 8, 1},  {9, 4, 0, 1, false, true, false, 9, 2},
        {9, 10, 1, 0, false, false, false, 5, 1}, {7, 9, 0, 0, true, false, false, 1, 1},
        {7, 8, 0, 0, false, false, false, 7, 3},
    };
    for (const Case& c : cases) {
        MtqDrivingStateMachine d;
        d.context = at(300 * kSecond);
        d.context.delta = c.delta;
        d.context.flagB = c.flagB;
        d.context.lastStepTime = c.recentStep ? 250 * kSecond : 0;
        d.context.referenceTime = 0;
        d.c92 = c.longQuiet ? 117 : 0;
        // A single entry is enough: 0.03 / 24 = 0.00125, just over the trend of 0.001 that the
        // test of event 5 finds too low.
        if (c.rising) fill(d, 0.03f, 0.0f, 0.0f, 1);
        d.machine.state = c.from;
        d.post(c.event);
        EXPECT_EQ(d.machine.state, c.to) << int(c.from) << " on " << int(c.event);
        EXPECT_EQ(d.context.output, c.output) << int(c.from) << " on " << int(c.event);
    }
}

TEST_F(MotionDrivingMachine, ClassDecisionsMapToEventsInRuleOrder) {
    struct Case {
        uint32_t mask;
        float speed;
        uint8_t state;  // reached from state 1 with no score rising
    };
    // From state 1, events 2 and 10 both lead to state 2, so those cases tell them apart from
    // event 6 but not from each other. For 0x200, state 1 means event 5 was chosen, as event 4
    // would have led to 0.
    const Case cases[] = {
        {0x30000, 3.0f, 4},                                       // vehicle speed: event 6
        {0x10, 6.9f, 4},    {0x80, 2.6f, 4},    {0x10, 2.5f, 2},  // bounds are open: walking, event 2
        {0x10, 7.0f, 2},    {0x30000, 8.0f, 2},                   // event 10
        {0x20, 0.0f, 2},    {0x50080, 0.0f, 2}, {0x40, 3.0f, 3},  // stairs is not in the speed group
        {0x81000, 3.0f, 1},                                       // event 5 stays without a rising score
        {0x1, 0.0f, 0},     {0x2, 0.0f, 0},                       // static: event 4
        {0x200, 0.0f, 1},                                         // in both groups: the vehicle rule comes first
        {0x400, 0.0f, 1},                                         // nothing: event 1, no row in state 1
    };
    for (const Case& c : cases) {
        MtqDrivingStateMachine d;
        // Starts from state 1, where the events lead to the most different states; from 0 nearly
        // all the class events would end in 1.
        d.postClassEvent(0, 0);
        d.postClassEvent(c.mask, c.speed);
        EXPECT_EQ(d.machine.state, c.state) << std::hex << c.mask << " at " << c.speed;
    }
}

TEST_F(MotionDrivingMachine, ARisingVehicleScoreTakesEventFiveIntoAVehicle) {
    toState1();
    fill(m, 0.002f, 0.0f, 0.0f, 12);  // (arm - semi) / 24 = 0.001: not yet
    m.postClassEvent(0x81000, 0);
    EXPECT_EQ(m.machine.state, 1);
    // Adds to the same sum, which goes from 0.024 to 0.048; the window of 24 is now exactly full
    // and nothing has left it yet.
    fill(m, 0.002f, 0.0f, 0.0f, 12);  // 0.002
    m.postClassEvent(0x81000, 0);
    EXPECT_EQ(m.machine.state, 5);
}

TEST_F(MotionDrivingMachine, OnFootCountsTwentyQuietDecisionsBeforeLeaving) {
    toState1();
    m.postClassEvent(0x10, 0);
    ASSERT_EQ(m.machine.state, 2);
    // The walking decision cleared the counter from its reset value of 20; otherwise the first
    // quiet decision would already leave state 2.
    EXPECT_EQ(m.c88, 0);
    for (int i = 0; i < 20; ++i) {
        m.postClassEvent(i % 2 ? 0x1 : 0x400, 0);  // events 4 and 1 both count
        ASSERT_EQ(m.machine.state, 2) << i;
    }
    EXPECT_EQ(m.c88, 20);
    // The guard sees the count from before this decision, so it is the twenty-first quiet one that
    // leaves.
    m.postClassEvent(0x1, 0);
    EXPECT_EQ(m.machine.state, 1);
}

TEST_F(MotionDrivingMachine, ARunningDecisionSetsConfidenceOneOnlyWithoutDelta) {
    toState1();
    MtqDrivingContext c = at(10 * kSecond);
    c.delta = 1.0f;
    m.postContextEvents(c, false, false);
    m.postClassEvent(0x20, 0);
    EXPECT_EQ(m.machine.state, 2);
    EXPECT_EQ(m.context.output, 2);
    c.delta = 0.0f;
    m.postContextEvents(c, false, false);
    // This decision arrives in state 2 and stays there, so it exercises another row than the first
    // one, which came from state 1. Just the output tells that the row was taken.
    m.postClassEvent(0x20, 0);
    EXPECT_EQ(m.context.output, 1);
}

TEST_F(MotionDrivingMachine, LeavingTheHeldVehicleStateNeedsARecentStepAndNoFlagB) {
    struct Case {
        uint64_t now, lastStep;
        uint8_t flagB;
        uint8_t state;
    };
    const Case cases[] = {
        {300 * kSecond, 181 * kSecond, 0, 1},  // a step 119 s ago
        {300 * kSecond, 180 * kSecond, 0, 5},  // exactly 120 s: not recent
        {50 * kSecond, 40 * kSecond, 0, 1},    // near boot the window must not wrap
        {300 * kSecond, 299 * kSecond, 1, 6},  // flag B: event 9 goes to 5, then event 7 to 6
    };
    for (const Case& k : cases) {
        MtqDrivingStateMachine d;
        MtqDrivingContext c = at(k.now);
        c.flagA = 1;
        // Flag A leads to state 7 from any state, so the new machine needs no preparation.
        d.postContextEvents(c, true, false);
        ASSERT_EQ(d.machine.state, 7);
        EXPECT_EQ(d.context.output, 3);
        c.flagA = 0;
        c.flagB = k.flagB;
        c.lastStepTime = k.lastStep;
        // With flag A gone this posts event 9, whose guard is the recent step: with one the
        // machine goes to 1, without one to 5. Either way the output drops from 3 to 1.
        d.postContextEvents(c, true, false);
        EXPECT_EQ(d.machine.state, k.state) << k.now << " " << k.lastStep;
        EXPECT_EQ(d.context.output, 1);
    }
}

TEST_F(MotionDrivingMachine, FlagDEntersStateNineOnlyWhenGpsAndStepsAreStale) {
    struct Case {
        bool confirm;
        float lowBound;
        uint64_t lastStep, gpsSpeed;
        uint8_t state;
    };
    const uint64_t now = 100 * kSecond;
    // The first case meets every condition by the smallest margin, one microsecond past 30 s for
    // the step and 10 s for the GPS speed. Each other case breaks one condition alone, and the
    // machine stays in 0.
    const Case cases[] = {
        {true, 10e6f, now - 30'000'001, now - 10'000'001, 9}, {false, 10e6f, now - 30'000'001, now - 10'000'001, 0},
        {true, 55e6f, now - 30'000'001, now - 10'000'001, 0},  // low bound only 45 s ago
        {true, 10e6f, now - 30'000'000, now - 10'000'001, 0}, {true, 10e6f, now - 30'000'001, now - 10'000'000, 0},
    };
    for (const Case& k : cases) {
        MtqDrivingStateMachine d;
        MtqDrivingContext c = at(now);
        c.flagD = 1;
        // This time is a float while the others are integers; 10e6 and 55e6 are both exact in it,
        // so the ages are 90 s and 45 s without rounding.
        c.gpsLowBoundTime = k.lowBound;
        c.lastStepTime = k.lastStep;
        c.gpsSpeedTime = k.gpsSpeed;
        d.postContextEvents(c, true, k.confirm);
        EXPECT_EQ(d.machine.state, k.state) << k.confirm << " " << k.lowBound;
    }
}

TEST_F(MotionDrivingMachine, AFallingTrendEndsTheVehicleButNotAtExactlyTheLine) {
    MtqDrivingContext c = at(10 * kSecond);
    c.flagB = 1;
    m.postContextEvents(c, true, false);
    ASSERT_EQ(m.machine.state, 6);
    c.flagB = 0;
    const float semi = 0.096f;
    fill(m, 0, 0, semi, 1);
    // Makes sure that the float arithmetic lands exactly on the line. If it rounded to either
    // side, the next check would no longer test the equal case.
    ASSERT_EQ((0.0f - 2.0f * m.semiSum) / 24.0f, -0.008f);
    m.postContextEvents(c, false, false);
    EXPECT_EQ(m.machine.state, 6);
    // The sum is now 0.097 and the trend about -0.0081, just below the line, so event 13 takes
    // state 6 to 5.
    fill(m, 0, 0, 0.001f, 1);
    m.postContextEvents(c, false, false);
    EXPECT_EQ(m.machine.state, 5);
}

TEST_F(MotionDrivingMachine, AVehicleEndsOnStillnessOnlyAfterALongQuiet) {
    MtqDrivingContext c = at(1000 * kSecond);
    c.flagC = 1;
    m.postContextEvents(c, true, false);
    ASSERT_EQ(m.machine.state, 8);
    c.flagC = 0;
    c.classCode = 2;
    // One microsecond inside 235.52 s, so the classification still counts as recent.
    c.referenceTime = c.now - 235'520'000 + 1;  // a recent classification
    for (int i = 0; i < 45; ++i) m.postContextEvents(c, false, false);
    m.postClassEvent(0x1, 0);
    EXPECT_EQ(m.machine.state, 8);  // 45 quiet evaluations are not enough
    // The class decision in between did not clear the count, so this forty-sixth evaluation is
    // enough to let the next event 4 through.
    m.postContextEvents(c, false, false);
    m.postClassEvent(0x1, 0);
    EXPECT_EQ(m.machine.state, 1);
}

TEST_F(MotionDrivingMachine, RunningSumsSlideOverTwentyFourAndNeverGoNegativeOrNaN) {
    fill(m, 1.0f, 2.0f, 0.5f, 24);
    EXPECT_FLOAT_EQ(m.armSum, 24.0f);
    EXPECT_FLOAT_EQ(m.stowedSum, 48.0f);
    EXPECT_FLOAT_EQ(m.semiSum, 12.0f);
    m.updateScores(0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 0.5f);  // the oldest leaves
    EXPECT_FLOAT_EQ(m.armSum, 23.0f);
    EXPECT_FLOAT_EQ(m.stowedSum, 46.0f);
    EXPECT_FLOAT_EQ(m.semiSum, 11.5f);
    // The arm sum would be 23 + 0 - 100 = -77 and is held at 0. The NaN has to be replaced at
    // once, since each later sum is made from the one before and would stay NaN for good.
    m.updateScores(0.0f, NAN, 0.0f, 100.0f, 0.0f, 0.0f);
    EXPECT_EQ(m.armSum, 0.0f);
    EXPECT_EQ(m.stowedSum, 0.0f);
    EXPECT_FLOAT_EQ(m.semiSum, 11.5f);
}

TEST_F(MotionDrivingMachine, TheVerdictFollowsTheState) {
    struct Case {
        uint8_t flag;  // 0 none, else A, B or C
        uint32_t mask;
        uint8_t vehicular, moving, subKind, confidence;
    };
    const Case cases[] = {
        {0, 0x2, 0, 0, 0, 2},
        {'A', 0x1000, 1, 1, 4, 3},
        {'B', 0x1000, 1, 1, 2, 2},
        {'C', 0x1000, 1, 1, 1, 2},
    };
    for (const Case& k : cases) {
        MtqDrivingStateMachine d;
        // The entry also gives the three sums different values, so that a mix-up in the order of
        // the scores would show.
        fill(d, 2.0f, 3.0f, 1.0f, 1);  // a rising trend: no event 13
        MtqDrivingContext c = at(77 * kSecond);
        c.flagA = k.flag == 'A', c.flagB = k.flag == 'B', c.flagC = k.flag == 'C';
        d.postContextEvents(c, true, false);
        MtqActivitySummary s;
        // Fills the summary with nonzero bytes, so that a field which summary leaves unwritten
        // fails the checks, above all the one for zeros at the end.
        memset(&s, 0xAB, sizeof(s));
        d.summary(&s);
        EXPECT_EQ(s.typeMask, k.mask) << k.flag;
        EXPECT_EQ(s.vehicular, k.vehicular);
        EXPECT_EQ(s.moving, k.moving);
        EXPECT_EQ(s.subKind, k.subKind);
        EXPECT_EQ(s.confidence, k.confidence);
        EXPECT_EQ(s.timestamp, 77 * kSecond);
        // The stowed sum comes first and the arm sum second; mtq_merge_summaries swaps these two
        // when it copies the scores of its a1 input.
        EXPECT_EQ(s.scores[0], 3.0f);
        EXPECT_EQ(s.scores[1], 2.0f);
        EXPECT_EQ(s.scores[2], 1.0f);
        EXPECT_EQ(s.mounted | s.stale | s.youth | s.wakeMarker, 0u);
    }
    // The states on foot and in place.
    MtqDrivingStateMachine d;
    // One machine goes through all three without a reset: 0x400 leads from 0 to 1, 0x10 on to 2
    // and 0x40 to 3.
    const std::pair<uint32_t, uint32_t> walk[] = {{0x400, 0x4}, {0x10, 0x10}, {0x40, 0x40}};
    for (auto [event, mask] : walk) {
        d.postClassEvent(event, 0);
        MtqActivitySummary s;
        d.summary(&s);
        EXPECT_EQ(s.typeMask, mask);
        EXPECT_EQ(s.moving, 1);  // only the unknown verdict holds a static bit
    }
    // Back to state 1 first: event 6, which 0x80 at 3 m/s gives, enters state 4 only from there;
    // from 3 it would lead to 1.
    d.postClassEvent(0x1, 0);
    d.postClassEvent(0x80, 3.0f);
    MtqActivitySummary s;
    d.summary(&s);
    EXPECT_EQ(s.typeMask, 0x80u);
}

}  // namespace
