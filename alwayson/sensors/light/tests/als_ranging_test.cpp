// Automatic gain and integration-time ranging.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "alwayson/sensors/light/als_ranging.h"
#include "alwayson/sensors/light/tests/als_test_block.h"

namespace {

// Holds a calibration and a ranging state that gtest builds anew for each test, so tests may
// change either freely.
class Ranging : public ::testing::Test {
protected:
    void SetUp() override {
        als_calibration_clear(&c);
        std::vector<uint8_t> block = als_test_block();
        ASSERT_EQ(als_calibration_load(&c, block.data(), block.size()), 0u);
        r.mode = 3;
        // Thresholds depend on the reference gain, so they are set after the calibration is
        // loaded. A test that changes the gain by hand has to update them again.
        r.updateThresholds(c.referenceGain);
    }
    // The list must hold exactly five values, one per channel, because the array is neither
    // initialised nor larger than that.
    AlsRanging::Change step(std::initializer_list<uint16_t> values, bool saturated = false) {
        uint16_t ch[5];
        std::copy(values.begin(), values.end(), ch);
        return r.update(c, ch, saturated);
    }
    AlsCalibration c;
    AlsRanging r;
};

TEST_F(Ranging, SaturationCancelsTheBoostThenLowersTheGainDownToTheMinimum) {
    // A boosted integration time is given up first, in one go from 2 to 0. The gain moves only on
    // later saturated samples, one step per sample.
    r.boost = 2;
    EXPECT_EQ(step({1, 1, 1, 1, 1}, true), AlsRanging::kIntegration);
    EXPECT_EQ(r.boost, 0);
    for (uint8_t g = 8; g > AlsRanging::kMinGain; --g) {
        EXPECT_EQ(step({1, 1, 1, 1, 1}, true), AlsRanging::kGain);
        EXPECT_EQ(r.gain, g - 1);
        // Each lowering arms the guard and asks for a snapshot, which later hold back a gain
        // increase under unchanged light.
        EXPECT_TRUE(r.guard && r.snapshotPending);
    }
    // At the minimum gain there is nothing left to lower, so saturation is no longer answered with
    // a change.
    EXPECT_EQ(step({1, 1, 1, 1, 1}, true), AlsRanging::kNone);
}

TEST_F(Ranging, ThresholdsFollowTheGainBelowTheReference) {
    // Below the reference the low threshold is 160 per missing step: gain 5 is three steps below
    // 8, so 3 x 160 = 480. At or above the reference it is 40. The high threshold does not move.
    const std::pair<uint8_t, uint16_t> cases[] = {{9, 40}, {8, 40}, {7, 160}, {5, 480}, {4, 640}, {0, 1280}};
    for (auto [gain, low] : cases) {
        r.gain = gain;
        r.updateThresholds(8);
        EXPECT_EQ(r.low, low) << int(gain);
        EXPECT_EQ(r.high, 58982);
    }
}

// The step the change would make is the one from the current gain to the
// next: at gain 8 that is ratio 8, the last one in the table.
TEST_F(Ranging, ThePredictionUsesTheStepFromTheCurrentGain) {
    // Without the guard, a refusal here can come only from the prediction and not from the
    // oscillation check.
    r.guard = 0;
    for (uint8_t gain : {7, 8}) {
        r.gain = gain;
        r.updateThresholds(8);
        // Set after updateThresholds, which would overwrite it. Counts of 10 are then below low at
        // both gains, so an increase is wanted each time.
        r.low = 100;
        // 20000 times almost 4 is near 80000, above the high threshold of 58982, so the increase
        // is refused.
        c.ratio[2][gain] = 65535;  // almost x4 on the largest channel's record
        // The next entry is set to a ratio of 1. If the prediction read it by mistake, 20000 would
        // seem to fit and the gain would rise.
        if (gain < 8) c.ratio[2][gain + 1] = 16384;
        EXPECT_EQ(step({10, 10, 20000, 10, 10}), AlsRanging::kNone) << int(gain);
        // A ratio of 2 predicts 40000, which stays under 58982, so the same counts now raise the
        // gain.
        c.ratio[2][gain] = 32768;
        EXPECT_EQ(step({10, 10, 20000, 10, 10}), AlsRanging::kGain) << int(gain);
        EXPECT_EQ(r.gain, gain + 1);
    }
}

// Channel 4 at 30 is below low throughout, so the increase is always wanted. Only the guard,
// comparing the channels with the snapshot, holds it back.
TEST_F(Ranging, AGainIncreaseAfterADecreaseWaitsForAChangeOrFiveRefusals) {
    r.gain = 7;
    r.guard = r.snapshotPending = 1;
    const uint32_t snapshot[5] = {1000, 1000, 1000, 1000, 30};
    r.takeSnapshot(snapshot);
    EXPECT_FALSE(r.snapshotPending);
    r.low = 40;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step({1000, 1000, 1000, 1000, 30}), AlsRanging::kNone);
    EXPECT_EQ(step({1000, 940, 1000, 1000, 30}), AlsRanging::kGain);  // 6 % below its snapshot
    EXPECT_EQ(r.gain, 8);
    // The refusal count starts again after the increase, which is why the second half can count a
    // full five from the beginning.
    EXPECT_EQ(r.skipped, 0);

    r.gain = 7;
    // Only the guard is set again, with no new snapshot pending, so the counts are compared with
    // the snapshot taken above.
    r.guard = 1;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(step({1000, 1000, 1000, 1000, 30}), AlsRanging::kNone);
    EXPECT_EQ(step({1000, 1000, 1000, 1000, 30}), AlsRanging::kGain);
}

TEST_F(Ranging, AtTheHighestGainTheIntegrationTimeIsBoostedAndBroughtBack) {
    r.gain = 9;
    r.updateThresholds(8);
    r.boostMax = 0;
    EXPECT_EQ(step({10, 10, 10, 10, 10}), AlsRanging::kNone);
    r.boostMax = 2;
    EXPECT_EQ(step({10, 10, 20000, 10, 10}), AlsRanging::kNone);  // 4 x 20000 would cross
    // The first boost multiplies the time by 4 and the second by a further 7/4, seven times in
    // all. 1000 stays far below the high threshold in both steps.
    EXPECT_EQ(step({10, 10, 1000, 10, 10}), AlsRanging::kIntegration);
    EXPECT_EQ(r.boost, 1);
    EXPECT_EQ(step({10, 10, 1000, 10, 10}), AlsRanging::kIntegration);  // 7/4 x 1000 stays below
    EXPECT_EQ(r.boost, 2);
    EXPECT_EQ(step({10, 10, 1000, 10, 10}), AlsRanging::kNone);             // at the maximum
    // At boost 2 the smallest channel must exceed 7 x 40 + 20 = 300 before the time is shortened.
    // 400 does, and the boost falls by one step.
    EXPECT_EQ(step({400, 400, 1000, 400, 400}), AlsRanging::kIntegration);  // above 7 x 40 + 20
    EXPECT_EQ(r.boost, 1);
}

// Every decision leaves the note its log line is made from, with the
// values that line prints.
TEST_F(Ranging, EveryDecisionLeavesItsNote) {
    using N = AlsRangingNote;
    struct Case {
        const char* what;
        uint8_t gain;
        int32_t boost;
        uint8_t guard;
        std::array<uint16_t, 5> ch;
        bool saturated;
        // The expected notes in order. A value list may be shorter than the note's own array,
        // because just the listed values are compared.
        std::vector<std::pair<N::Kind, std::vector<int32_t>>> notes;
    };
    // Values name what was decided and on which numbers. Refusing a gain step with {3, 40000,
    // 80000} means channel 3 counts 40000 and would reach 80000 after doubling. Lowering from 9 at
    // {200, 120, 9, 8} has a smallest count of 200, above three times the low threshold of 40.
    const Case cases[] = {
        {"saturated, boosted", 8, 2, 0, {1, 1, 1, 1, 1}, true, {{N::kSaturationCancelBoost, {2, 0}}}},
        {"saturated", 8, 0, 0, {1, 1, 1, 1, 1}, true, {{N::kSaturationLowerGain, {8, 7}}}},
        {"saturated at the lowest gain", 4, 0, 0, {1, 1, 1, 1, 1}, true, {}},
        {"boosted, above 4 x 40 + 20", 8, 1, 0, {400, 400, 400, 400, 400}, false, {{N::kShortenIntegration, {1, 0}}}},
        {"boosted, dark", 8, 1, 0, {10, 10, 1000, 10, 10}, false, {{N::kLengthenIntegration, {1, 2}}}},
        {"boosted, dark but bright", 8, 1, 0, {10, 10, 40000, 10, 10}, false, {{N::kLengtheningRefused, {1, 2}}}},
        {"above high", 8, 0, 0, {10, 60000, 10, 10, 10}, false, {{N::kHighCrossed, {8, 7}}}},
        {"above the mode's gain",
         9,
         0,
         0,
         {300, 200, 300, 300, 300},
         false,
         {{N::kSmallestAboveLow, {200, 120, 9, 8}}}},
        {"in range", 8, 0, 1, {300, 200, 300, 300, 300}, false, {}},
        {"highest gain, bright", 9, 0, 0, {10, 10, 20000, 10, 10}, false, {{N::kBoostRefused, {2, 20000, 80000}}}},
        {"highest gain", 9, 0, 0, {10, 10, 1000, 10, 10}, false, {{N::kLengthenIntegration, {0, 1}}}},
        {"would cross high", 7, 0, 0, {10, 10, 10, 40000, 10}, false, {{N::kGainRefused, {3, 40000, 80000}}}},
        {"moved from its snapshot",
         7,
         0,
         1,
         {1000, 940, 1000, 1000, 30},
         false,
         {{N::kSnapshotMoved, {5, 60, 1}}, {N::kLowCrossed, {7, 8, 4, 30, 160}}}},
        {"as its snapshot",
         7,
         0,
         1,
         {1000, 1000, 1000, 1000, 30},
         false,
         {{N::kOscillationRefused, {7, 8, 4, 30, 160, 1}}}},
        {"below low", 7, 0, 0, {1000, 1000, 1000, 1000, 30}, false, {{N::kLowCrossed, {7, 8, 4, 30, 160}}}},
    };
    for (const Case& k : cases) {
        // A fresh state for each case keeps notes, refusal counts and thresholds of the previous
        // case from leaking in.
        r = AlsRanging{};
        r.mode = 3;
        r.gain = k.gain;
        r.boost = k.boost;
        r.guard = k.guard;
        const uint16_t snapshot[5] = {1000, 1000, 1000, 1000, 30};
        // The snapshot matters only with the guard set: the last case has the same counts as the
        // snapshot, but its guard is 0 and the gain still rises.
        std::copy(snapshot, snapshot + 5, r.snapshot);
        r.updateThresholds(c.referenceGain);
        r.update(c, k.ch.data(), k.saturated);
        // Stops the test on a wrong count, so the loop below does not compare notes that were not
        // written.
        ASSERT_EQ(r.noteCount, k.notes.size()) << k.what;
        for (size_t i = 0; i < k.notes.size(); ++i) {
            EXPECT_EQ(r.notes[i].kind, k.notes[i].first) << k.what;
            for (size_t j = 0; j < k.notes[i].second.size(); ++j)
                EXPECT_EQ(r.notes[i].v[j], k.notes[i].second[j]) << k.what << " value " << j;
        }
    }
}

}  // namespace
