/*
 * Checks how the clock policy turns requests from a high-power and a low-power slot, plus the
 * host's power state, into hardware calls, and how settle times become frames to drop. The policy
 * runs against a recording clock whose return codes the tests can change, so both the calls made
 * and the calls left out can be compared. The order of requests matters, because a running clock
 * accepts changes that a stopped one does not need to restrict. The settle calculation is a plain
 * function checked from a table.
 */
#include "alwayson/audio/nodes/pdm_clock_policy.h"
#include "alwayson/audio/nodes/pdm_settle.h"

#include <gtest/gtest.h>

#include <vector>

#include "alwayson/audio/framework/tests/on_core.h"

using namespace af;

namespace {

// Records each call even when it answers with a failure, so a refused attempt still shows in the
// lists.
struct RecordingClock : PdmClockHooks {
    struct Call {
        uint32_t source;
        uint64_t hz;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> configs;
    std::vector<bool> enables;
    uint32_t cfgStatus = kOk, enableStatus = kOk;
    uint32_t doCfgClk(uint32_t source, uint64_t hz) override {
        configs.push_back({source, hz});
        return cfgStatus;
    }
    uint32_t doEnableClk(bool enable) override {
        enables.push_back(enable);
        return enableStatus;
    }
};

struct PdmClockPolicyTest : audio_test::OnCore {
    RecordingClock clock;
    PdmClockPolicy policy{clock, fourcc("pdm0")};
    const uint32_t plla = fourcc("plla");
};

TEST_F(PdmClockPolicyTest, HighPowerWinsAndTheAwakeHostRunsTheLowPowerRateFromTheCrystal) {
    run([&] {
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kHighPower, kPdmClockCrystal, 2400000), kOk);
        // Five requests give four hardware calls, since this one only fills its slot. Once high
        // power lets go, its 768000 Hz is applied from the crystal because the host is awake; when
        // the host sleeps, the same rate moves to 'plla'.
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, plla, 768000), kOk);  // high power still wins
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kHighPower, kPdmClockOff, 0), kOk);
        ASSERT_EQ(policy.setApPowerState(false), kOk);
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, kPdmClockOff, 0), kOk);
        EXPECT_EQ(clock.configs,
                  (std::vector<RecordingClock::Call>{
                      {kPdmClockCrystal, 2400000}, {kPdmClockCrystal, 768000}, {plla, 768000}, {kPdmClockOff, 0}}));
        EXPECT_EQ(policy.current().source, kPdmClockOff);
    });
}

TEST_F(PdmClockPolicyTest, RunningClockTakesASourceSwapButNoNewFrequency) {
    run([&] {
        ASSERT_EQ(policy.setApPowerState(false), kOk);
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, plla, 768000), kOk);
        ASSERT_EQ(policy.enableClk(true, 500), kOk);
        EXPECT_EQ(policy.enableTimeUs(), 500u);
        ASSERT_EQ(policy.setApPowerState(true), kOk);  // wake: same rate from the crystal
        EXPECT_EQ(policy.current().source, kPdmClockCrystal);
        // The swap above kept 768000 Hz and was allowed with the clock running. This request would
        // change the frequency, so it is refused and the current rate stays.
        EXPECT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, plla, 1536000), kUnsupported);
        EXPECT_EQ(policy.current().hz, 768000u);
        ASSERT_EQ(policy.enableClk(false, 900), kOk);
        // Stopped: the refused rate, kept in its slot, now applies.
        ASSERT_EQ(policy.setApPowerState(true), kOk);
        // The host was already marked awake, so the call works the choice out again even when the
        // state does not change.
        EXPECT_EQ(policy.current().hz, 1536000u);
        EXPECT_EQ(clock.enables, (std::vector<bool>{true, false}));
    });
}

TEST_F(PdmClockPolicyTest, DefaultsLeaveTheClockUnconfigured) {
    run([&] {
        ASSERT_EQ(policy.enableClk(true, 0), kOk);
        // The second user only raises the count; the hardware is switched on once.
        ASSERT_EQ(policy.enableClk(true, 0), kOk);
        EXPECT_TRUE(clock.configs.empty());  // {'off ', 0} is already current
        EXPECT_EQ(clock.enables, (std::vector<bool>{true}));
        EXPECT_EQ(policy.enableCount(), 2u);
    });
}

TEST_F(PdmClockPolicyTest, AClockThatFailsToStartCountsNoUser) {
    run([&] {
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, plla, 768000), kOk);
        clock.enableStatus = kTooSmall;
        EXPECT_EQ(policy.enableClk(true, 0), kTooSmall);
        EXPECT_EQ(policy.enableCount(), 0u);
        clock.enableStatus = kOk;
        ASSERT_EQ(policy.enableClk(true, 0), kOk);  // tries the hardware again
        EXPECT_EQ(clock.enables, (std::vector<bool>{true, true}));

        ASSERT_EQ(policy.enableClk(false, 0), kOk);
        clock.cfgStatus = kTooSmall;
        // The awake host had the rate from the crystal; asleep it needs 'plla', and that
        // configuration fails. The next enable meets the same refusal before it reaches the enable
        // hook.
        ASSERT_EQ(policy.setApPowerState(false), kTooSmall);
        EXPECT_EQ(policy.enableClk(true, 0), kTooSmall);  // the new source is refused
        EXPECT_EQ(policy.enableCount(), 0u);
    });
}

}  // namespace

// Table entries are milliseconds and the result is frames: with 10 ms needed and 4 ms gone, 6 ms
// at 16000 Hz make 96. The last case would exceed 32 bits and stops at the largest value instead
// of wrapping.
TEST(PdmSettle, DiscardCoversTheLongestSettleTimeNotYetElapsed) {
    struct Case {
        PdmSettleTable table;
        uint64_t elapsedUs;
        uint32_t frames;
    } cases[] = {
        {{1, {10}}, 4000, 96},
        {{3, {2, 10, 5}}, 4000, 96},  // the longest counts
        {{0, {10}}, 0, 0},            // no entries
        {{1, {10}}, 10000, 0},        // already settled
        {{2, {10, 50}}, 0, 800},
        {{99, {1, 1, 1, 1, 20}}, 0, 320},  // count beyond the block: five read
        {{1, {0xFFFFFFFFu}}, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(pdmSettleDiscard(c.table, c.elapsedUs, 16000), c.frames) << c.elapsedUs;
}
