// Power-up and power-down in order, the period schedule, the period tick
// with the limiters capping the target, and the maximum-power check.
#include "graphics/power/power.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/host/trace_ring.h"
#include "graphics/limiter/limiter.h"
#include "graphics/limiter/model.h"
#include "graphics/mmu/context.h"
#include "graphics/power/governor.h"
#include "graphics/power/idle.h"
#include "graphics/power/power_state.h"
#include "graphics/stats/utilization.h"

namespace {

using namespace grafel_test;
using Write = sim::RegisterFile::Write;

// Set in the fixture's SetUp, because most of the firmware bodies handed to run_fw are lambdas
// without captures and can't reach the fixture's own board. Their results come back through static
// locals for the same reason.
sim::GrafelBoard* s_board;

// Stores one 32-bit word at a byte offset of the host's hardware configuration; memcpy keeps it
// independent of the alignment of the offset.
void config(uint32_t offset, uint32_t v) { memcpy(vrez_host.hwconfig + offset, &v, 4); }
// Four levels at 0, 40, 70, 100 % and a 1 ms period.
void four_levels(uint32_t period_ms = 1) {
    config(vrez_pt::kLevelCount, 4);
    const uint32_t share[4] = {0, 40, 70, 100};
    memcpy(vrez_host.hwconfig + vrez_pt::kShare, share, sizeof share);
    // The shares and the count must be in the configuration before the fetch, which loads the
    // power tables from there.
    vrezPowerTablesFetch();
    // The period goes straight into the power state and not through the configuration, so the
    // fetch doesn't supply it.
    vrezPsSet<uint32_t>(vrez_ps::kPeriod, period_ms);
}
// Every cap of the power state at `cap` (hundredths).
void caps(uint32_t cap) {
    // All three words get the same value, so with a cap at or above the request a test sees the
    // governor's figure unchanged: caps of 400 leave a request of 350 alone.
    uint8_t* s = vrezPowerStateObject();
    memcpy(s + vrez_ps::kPowerLimiter + 120, &cap, 4);
    memcpy(s + vrez_ps::kUtilizationCap, &cap, 4);
    memcpy(s + vrez_ps::kModelLimit, &cap, 4);
}
// Busy wait on the tick counter at 24 ticks per microsecond, so 1000 us last 24000 ticks. vrezSpin
// is called on each round of the wait.
void wait_us(uint64_t us) {
    uint64_t start = vrezTicks();
    while (vrezTicks() - start < 24 * us) vrezSpin();
}
// Pins the governor's request in hundredths of a level, 250 being level 2.5. The power state's
// request doesn't change here; the next governor update picks the value up.
void fixed_request(uint32_t hundredths) {
    uint8_t* s = vrezPowerStateObject();
    vrez_governor& g = *reinterpret_cast<vrez_governor*>(s + kVrezGovernorBlock);
    g.fixed_level = hundredths;
}

// Publishes the board only after the base set-up has run, so that s_board refers to the board of
// the test that is about to start.
class Power : public PartFixture {
protected:
    void SetUp() override {
        PartFixture::SetUp();
        s_board = &board;
    }
};

TEST(PowerSchedule, TargetsGiveWholeLevelsDutyCyclesAndOffTime) {
    // Targets are hundredths of a level. 300 is a whole level, so mode 0 with both bounds at 3;
    // 250 alternates between 2 and 3 in mode 1; 40 lies below level 1, so mode 2 between off and
    // level 1. A target of 0 also belongs to mode 2, although it divides evenly by 100.
    struct Case {
        uint32_t target, mode, lower, upper;
    } cases[] = {{300, 0, 3, 3}, {250, 1, 2, 3}, {40, 2, 0, 1}, {100, 0, 1, 1}, {0, 2, 0, 1}};
    for (const Case& c : cases) {
        vrez_schedule s = vrezScheduleOf(c.target);
        EXPECT_EQ(s.mode, c.mode) << c.target;
        EXPECT_EQ(s.lower, c.lower) << c.target;
        EXPECT_EQ(s.upper, c.upper) << c.target;
    }
}

TEST_F(Power, PowerUpRunsTheHandshakesTheInitListAndTheTailThenPowerDownReverses) {
    // Statics, since the firmware body captures nothing; done shows that the body ran to its end
    // and didn't stop in one of the waits.
    static std::vector<Write> holvo_up, holvo_down;
    static uint64_t armed_ticks, period_ticks;
    static uint32_t initialised, active_state;
    static bool done;
    run_fw([] {
        // A period of 2 ms, which is the 48000 ticks that period_ticks holds below.
        four_levels(2);
        s_board->holvo().log_writes(true);
        vrezGpuPowerUp(false);
        holvo_up = s_board->holvo().write_log();
        active_state = vrezPs<uint32_t>(vrez_ps::kActiveState);
        initialised = vrezPs<uint32_t>(vrez_ps::kInitialised);
        // The period timer fires after one period: its bit reaches the power thread's word.
        uint64_t start = vrezTicks();
        while (!(__atomic_load_n(&vrezPowerEvents, __ATOMIC_SEQ_CST) & 0x40)) vrezSpin();
        // Measured from the return of the power-up and not from the moment the timer was armed,
        // hence the 50 us of tolerance on both sides in the checks.
        armed_ticks = vrezTicks() - start;
        period_ticks = 2 * 24000;
        // Begins a fresh log. With the power-up's writes still in it, the search for 0x10000 below
        // would find the release (value 0) before the power-down's 1.
        s_board->holvo().log_writes(true);
        vrezGpuPowerDown(0, false);
        holvo_down = s_board->holvo().write_log();
        done = true;
    });
    ASSERT_TRUE(done);
    // Up: the sixteen per-state words, then the power step released.
    ASSERT_GE(holvo_up.size(), 17u);
    // Sixteen words of 4 bytes from 0x10100 end at 0x10100 + 15 * 4 = 0x1013C. The next write, 0
    // to 0x10000, must follow them directly.
    EXPECT_EQ(holvo_up[0].offset, 0x10100u);
    EXPECT_EQ(holvo_up[15].offset, 0x1013Cu);
    EXPECT_EQ(holvo_up[16], (Write{0x10000, 4, 0}));
    EXPECT_EQ(initialised, 1u);
    EXPECT_EQ(active_state, 1u) << "without energy counters the GPU runs at level 1";
    EXPECT_EQ(board.gpu().get64(0x1110), 0x100u);        // the build's tail ran
    EXPECT_EQ(board.gpu().get64(0x10278), 0x3FFF0000u);  // and the set-up after it
    EXPECT_LE(armed_ticks, period_ticks + 24 * 50);
    EXPECT_GE(armed_ticks + 24 * 50, period_ticks);
    // Down: the sequence reset, the power step, then state 0 requested.
    std::vector<uint64_t> offsets;
    for (const Write& w : holvo_down) offsets.push_back(w.offset);
    // Index of the first write to an offset, or the length of the log if there is none; comparing
    // two indices compares the order of the writes.
    auto at = [&](uint64_t o) { return std::find(offsets.begin(), offsets.end(), o) - offsets.begin(); };
    EXPECT_LT(at(0x10080), at(0x10000));
    EXPECT_LT(at(0x10000), at(0x1000));
    EXPECT_EQ(holvo_down[at(0x10080)].value, 3u);
    EXPECT_EQ(holvo_down[at(0x10000)].value, 1u);
    // The request is the state number with bit 0x10 added, so state 0 appears as 0x10.
    EXPECT_EQ(holvo_down[at(0x1000)].value, 0x10u);
    EXPECT_EQ(board.holvo().get32(0x10010) & 1, 1u);
    EXPECT_EQ(board.gpu().context_commands().back(), 0x1F7377u);
    EXPECT_EQ(word(gh::kSecond + kVrezCurrentLevelWord), 0u);
}

// A power-down without a delay (the duty cycle's, the idle one's) arms the
// idle timer of a managed GPU; one that keeps its timers (recovery's) does
// not.
TEST_F(Power, APowerDownWithoutADelayArmsTheIdleTimer) {
    static uint32_t after_down, after_kept;
    run_fw([] {
        four_levels(2);
        // The GPU counts as managed through this word, and the idle time of 5 ms gives the timer
        // something to run for. Both are set before the first power-up.
        config(kHwPowerManaged, 1);
        config(kHwIdleTimeMs, 5);
        vrezGpuPowerUp(false);
        // Cancelled before the power-down, so that an armed flag read afterwards can come only
        // from the power-down itself.
        vrezIdleTimerCancel();
        vrezGpuPowerDown(0, false);
        after_down = vrez_idle_state.idle_timer_armed;
        vrezIdleTimerCancel();
        vrezGpuPowerUp(false);
        // The second argument is the one that keeps the timers; it is the only difference between
        // this power-down and the one above.
        vrezGpuPowerDown(0, true);
        after_kept = vrez_idle_state.idle_timer_armed;
        vrezIdleTimerCancel();
    });
    EXPECT_EQ(after_down, 1u);
    EXPECT_EQ(after_kept, 0u);
}

// Past 2^32 ticks of the host's time base, the power-state records of a
// power-up and a power-down carry "now" and the period start whole: the
// host model decodes both as 64-bit values and checks them against its own
// clock.
TEST_F(Power, PowerStateRecordsCarryTheirTimesPastTwoToTheThirtySecond) {
    constexpr uint64_t kStart = (1ull << 32) - 24 * 5000;  // 5 ms before the wrap
    // The clock is moved before the firmware starts, so the power-up still happens below 2^32 and
    // only the wait of 10 ms crosses it, about 5 ms in.
    h.soc().clock().advance_to(kStart);
    run_fw([] {
        four_levels(2);
        vrezGpuPowerUp(false);
        wait_us(10000);  // past 2^32
        vrezGpuPowerDown(0, false);
    });
    gh::HostView view;
    view.now = gh::host_now(dram(), h.soc().clock().now());
    std::vector<std::string> lines = gh::read_stats(dram(), &view);
    std::vector<std::string> records;
    for (const std::string& l : lines) {
        // A failed check of the host model shows up as this word in the decoded line, so every
        // line is searched and not just the power-state records.
        EXPECT_EQ(l.find("FAILED"), std::string::npos) << l;
        if (l.find("gfx stats 11 ") == 0) records.push_back(l);
    }
    ASSERT_GE(records.size(), 2u) << ::testing::PrintToString(lines);
    uint64_t up_now = 0, down_now = 0, down_period = 0;
    // Conversions with an asterisk are read but not counted by sscanf, so the expected result is 1
    // here and 2 for the last record, where the period is read too.
    ASSERT_EQ(
        sscanf(records.front().c_str(), "gfx stats 11 (power state): flag %*u, words %*x %*x %*x %*x %*x, now %llu",
               reinterpret_cast<unsigned long long*>(&up_now)),
        1);
    ASSERT_EQ(
        sscanf(records.back().c_str(),
               "gfx stats 11 (power state): flag %*u, words %*x %*x %*x %*x %*x, now %llu, period %llu",
               reinterpret_cast<unsigned long long*>(&down_now), reinterpret_cast<unsigned long long*>(&down_period)),
        2);
    EXPECT_LT(up_now, 1ull << 32);
    EXPECT_GT(down_now, 1ull << 32) << records.back();
    // A period start cut to 32 bits could not be told from an early time by the test for 2^32
    // alone; it is therefore compared with the time of the power-up record.
    EXPECT_GE(down_period, up_now) << "the period started at the power-up";
}

TEST_F(Power, TargetSelectionTakesTheHostsLimitsAndForcedMaximum) {
    struct Case {
        uint32_t limit_a, limit_b, forced, target;
    };
    // The governor asks for 350 under caps of 400; 0 is no limit.
    const Case cases[] = {{0, 0, 0, 350},     {200, 0, 0, 200}, {0, 250, 0, 250},
                          {300, 200, 0, 200}, {0, 0, 150, 150}, {0, 0, 500, 350}};
    std::vector<uint32_t> targets;
    run_fw([&] {
        four_levels();
        caps(400);
        for (const Case& c : cases) {
            // Written again for each case, so that no case depends on what the selection before it
            // left behind.
            vrezPsSet<uint32_t>(vrez_ps::kGovernorRequest, 350);
            vrezPsSet<uint32_t>(vrez_ps::kHostLimitA, c.limit_a);
            vrezPsSet<uint32_t>(vrez_ps::kHostLimitB, c.limit_b);
            vrezPsSet<uint32_t>(vrez_ps::kHostForcedMax, c.forced);
            vrezPowerSelectTarget();
            targets.push_back(vrezPs<uint32_t>(vrez_ps::kLevels + 4 * vrez_ps::kLevelTarget));
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(targets[i], cases[i].target) << "case " << i;
}

TEST_F(Power, PowerUpOptionsAndTheKeptPowerOffTime) {
    static std::vector<Write> up;
    static uint64_t kept, not_kept;
    run_fw([] {
        four_levels(0);
        config(kHwPowerUpOptions, 3);
        s_board->holvo().log_writes(true);
        vrezGpuPowerUp(false);
        up = s_board->holvo().write_log();
        // Both settings run in one firmware session, each from a powered-on GPU: the power-up at
        // the end of the loop prepares the next round.
        for (uint32_t keep : {1u, 0u}) {
            config(kHwKeepPowerOffTime, keep);
            // A marker that the clock isn't expected to produce; the field either still holds 1234
            // after the power-down or has been overwritten.
            vrezPsSet<uint64_t>(vrez_ps::kLastPowerOff, 1234);
            vrezGpuPowerDown(0, true);
            (keep ? kept : not_kept) = vrezPs<uint64_t>(vrez_ps::kLastPowerOff);
            vrezGpuPowerUp(false);
        }
    });
    EXPECT_NE(std::find(up.begin(), up.end(), Write{0x1704, 4, 8}), up.end());
    EXPECT_NE(std::find(up.begin(), up.end(), Write{0x1700, 4, 8}), up.end());
    EXPECT_EQ(kept, 1234u) << "kept over the power-down";
    EXPECT_NE(not_kept, 1234u) << "else the power-down's own time";
}

TEST_F(Power, DutyCycleHalfAtEachLevelAndOffTimeRequestsPowerDown) {
    static uint32_t index_early, applied_early, index_late, step;
    static uint32_t events;
    run_fw([] {
        four_levels(10);
        caps(400);
        // The duty cycle places itself by the time since the period start, so the start is set to
        // now; the first step then falls in the lower half.
        vrezPsSet<uint64_t>(vrez_ps::kPeriodStart, vrezHostTime(vrezTicks()));
        // 2.5 means half the 10 ms at level 2 and half at level 3, with the switch due after 5 ms.
        // The order matters: the governor turns the request into a value, the selection caps it,
        // and the step applies the resulting schedule.
        fixed_request(250);
        vrezPowerUpdateGovernor();
        vrezPowerSelectTarget();
        vrezPowerDutyCycleStep();
        index_early = vrezPs<uint32_t>(vrez_ps::kLevels + 4 * vrez_ps::kLevelIndex);
        applied_early = vrezPs<uint32_t>(vrez_ps::kLevels + 4 * vrez_ps::kLevelApplied);
        step = vrezPs<uint32_t>(vrez_ps::kStep);
        // Past half the period: the upper level.
        wait_us(6000);
        vrezPowerDutyCycleStep();
        index_late = vrezPs<uint32_t>(vrez_ps::kLevels + 4 * vrez_ps::kLevelIndex);
        // 40: 60 % of the period powered off.
        vrezPsSet<uint64_t>(vrez_ps::kPeriodStart, vrezHostTime(vrezTicks()));
        fixed_request(40);
        vrezPowerUpdateGovernor();
        vrezPowerSelectTarget();
        // Cleared just before the step, so that bit 30 found afterwards was raised by this step
        // and not by the earlier ones.
        __atomic_store_n(&vrezInterruptEvents, 0u, __ATOMIC_SEQ_CST);
        vrezPowerDutyCycleStep();
        events = vrezInterruptEvents;
    });
    EXPECT_EQ(index_early, 0u);
    EXPECT_EQ(applied_early, 2u);
    EXPECT_EQ(step, 3u);  // the switch timer armed
    EXPECT_EQ(index_late, 1u);
    EXPECT_NE(events & (1u << 30), 0u);
    // Only the two levels of the 250 schedule reach the power block. The off time of the 40
    // schedule is asked for through the event bit and adds no state request in this test.
    EXPECT_EQ(board.holvo().states_requested(), (std::vector<uint32_t>{2, 3}));
}

// The period tick with the energy counters in use: power far above the
// power limiter's target lowers the target below the governor's 300; when
// the power falls the cap is released.
TEST_F(Power, PeriodTicksCapTheTargetUnderHighPowerAndReleaseItAfter) {
    static uint32_t before, high, low;
    static bool done;
    run_fw(
        [] {
            four_levels(1);
            // Both words are set to put the energy counters in use; without them the energy would
            // be the model's estimate and the counter written in tick would have no effect.
            config(kEnergyEnable0, 1);
            config(kEnergyEnable1, 1);
            uint8_t* s = vrezPowerStateObject();
            vrez_limiter& l = *reinterpret_cast<vrez_limiter*>(s + vrez_ps::kPowerLimiter);
            l.step_limit = 8;
            l.alpha = 0.5f, l.beta = 0.5f, l.ki = 0.05f, l.kp = 0.1f, l.upper = 100.0f;
            // The limiter starts with its result at the upper bound of 300, equal to the
            // governor's request, so it doesn't lower the target until the power rises.
            l.result_upper = 300, l.result_lower = 0, l.target = 2000, l.result = 300;
            fixed_request(300);
            vrezGpuPowerUp(false);
            // The register holds a running total, so each tick adds its energy to it; tick(0)
            // leaves the total unchanged, which reads as no power in that period.
            uint64_t counter = 0;
            auto tick = [&](uint64_t energy_per_period) {
                // One period of 1 ms passes before the tick, so that the energy added is spread
                // over a full period and the power comes out right.
                wait_us(1000);
                counter += energy_per_period;
                s_board->holvo().set64(0x11008, counter);
                vrezPowerPeriodTick();
                return vrezPs<uint32_t>(vrez_ps::kLevels + 4 * vrez_ps::kLevelTarget);
            };
            caps(300);
            before = tick(0);
            // Only the value of the last round is kept: the limiter needs several periods to bring
            // the target down, and the loop below gives it 80 to come back to 300.
            for (int i = 0; i < 8; ++i) high = tick(1000000);  // ≈ 10 W
            for (int i = 0; i < 80; ++i) low = tick(0);
            done = true;
        },
        200000);
    ASSERT_TRUE(done);
    EXPECT_EQ(before, 300u);
    EXPECT_LT(high, 300u);
    EXPECT_EQ(low, 300u);
}

// Off for several periods: the power-up closes one period with the
// governor (one update: the flags' count advances by 2) and ages the rest.
TEST_F(Power, PowerUpAfterMissedPeriodsRunsTheGovernorOnce) {
    static uint32_t flags_before, flags_after, model_limit;
    static uint64_t boundary_before, boundary_after;
    static bool done;
    run_fw([] {
        four_levels(1);
        caps(400);
        fixed_request(300);
        vrezGpuPowerUp(false);
        vrezGpuPowerDown(0, false);
        flags_before = vrezPs<uint32_t>(vrez_ps::kGovernorFlags);
        boundary_before = vrezPs<uint64_t>(vrez_ps::kNextBoundary);
        // 3.5 ms at a period of 1 ms pass three boundaries, so the next boundary must move by 3 *
        // 24000 = 72000 ticks, while the governor runs for only one of them.
        wait_us(3500);  // three boundaries pass while off
        vrezGpuPowerUp(false);
        flags_after = vrezPs<uint32_t>(vrez_ps::kGovernorFlags);
        boundary_after = vrezPs<uint64_t>(vrez_ps::kNextBoundary);
        model_limit = vrezPs<uint32_t>(vrez_ps::kModelLimit);
        done = true;
    });
    ASSERT_TRUE(done);
    EXPECT_EQ(flags_after - flags_before, 2u);
    EXPECT_EQ(boundary_after - boundary_before, 3u * 24000);
    EXPECT_EQ(model_limit, 400u);
}

TEST_F(Power, PrepareOffSyncsTheSlotsOpensIdlePeriodsAndStopsTheSampler) {
    static uint32_t words[6], sampler_events, idle[4];
    static std::vector<Write> log;
    run_fw([] {
        // Distinct values that differ from 127, so that a slot that was left alone can be told
        // from one that was reset; slot 2 is the one that keeps its 5.
        const uint32_t busy[6] = {3, 4, 5, 6, 7, 8};
        memcpy(vrezParameterBufferCurrent, busy, sizeof busy);
        vrez.sampling_active = 1;
        // Signalled in advance, because no sampler thread runs here to answer the stop request;
        // the wait inside the preparation finds the count already there.
        ZIV_semaphore_init(&vrezSamplerStoppedSemaphore);
        ZIV_semaphore_signal(&vrezSamplerStoppedSemaphore);  // the sampler thread's answer
        s_board->gpu().log_writes(true);
        vrezPowerPrepareOff();
        log = s_board->gpu().write_log();
        memcpy(words, vrezParameterBufferCurrent, sizeof words);
        sampler_events = vrezSamplerEvents;
        for (int i = 0; i < 4; ++i) idle[i] = vrezIdle[i].idle;
    });
    EXPECT_EQ(log, (std::vector<Write>{{0x16870, 4, 3}}));
    const uint32_t expected[6] = {127, 127, 5, 127, 127, 127};
    EXPECT_TRUE(std::equal(words, words + 6, expected));
    EXPECT_EQ(sampler_events, 2u);  // only the stop bit
    for (int i = 0; i < 4; ++i) EXPECT_EQ(idle[i], 1u) << i;
}

// Without the hardware counters the energy is the model's: each level's
// power times its busy ticks; the maximum check does not run.
TEST_F(Power, ModelEstimateWeighsEachLevelsPowerByItsBusyTime) {
    static uint32_t average;
    static float total;
    static uint64_t sum;
    run_fw([] {
        four_levels(2);
        // The power of a level sits at 0x738 plus 4 times the level. Levels 1 and 3 are each busy
        // for 24000 ticks out of 48000, so the average is (1000 + 3000) / 2 = 2000.
        config(0x738 + 4 * 1, 1000);
        config(0x738 + 4 * 3, 3000);
        config(vrez_pt::kPowerCheck, 1);
        // The busy ticks are written directly, so the estimate is checked without running the
        // levels for real time.
        vrezPsSet<uint32_t>(vrez_ps::kLevelResidency + 4 * 1, 24000);
        vrezPsSet<uint32_t>(vrez_ps::kLevelResidency + 4 * 3, 24000);
        vrezPowerCalculatePowerUsage(48000);
        average = vrezPs<uint32_t>(vrez_ps::kAveragePower);
        total = vrezPs<float>(vrez_ps::kEnergyTotal);
        sum = vrezSecondGet<uint64_t>(kVrezEnergySumWord);
    });
    EXPECT_EQ(average, 2000u);
    EXPECT_FLOAT_EQ(total, 4.0f);
    // An average of 2000 over 2000 us gives 4000000, which is the 0x3d0900 looked for in the
    // statistics record below.
    EXPECT_EQ(sum, 4000000u);
    bool record = false;
    std::vector<std::string> stats = gh::read_stats(dram());
    for (const std::string& l : stats)
        record |= l.find("gfx stats 0 (energy): ") == 0 && l.find(" 0x3d0900") != std::string::npos;
    EXPECT_TRUE(record) << ::testing::PrintToString(stats);
}

TEST_F(Power, RecoveryRebaselinesTheEnergyCountersOnlyWhenTheyAreInUse) {
    // Starts at 9 so that the check for 0 fails if the firmware body never runs; the other one
    // starts at 0 and must become 1.
    uint32_t off_writes = 9, on_writes = 0;
    run_fw([&] {
        auto steps = [&] {
            uint32_t n = 0;
            // Counts writes of 1 to the power step register, which is how a rebaseline becomes
            // visible in the log.
            for (const auto& w : board.holvo().write_log()) n += w.offset == 0x10000 && w.value == 1;
            return n;
        };
        board.holvo().log_writes(true);
        vrezPowerEnergyRebaseline();
        off_writes = steps();
        config(kEnergyEnable0, 1);
        config(kEnergyEnable1, 1);
        // A fresh log, so that the second count covers only the call made with the counters in
        // use.
        board.holvo().log_writes(true);
        vrezPowerEnergyRebaseline();
        on_writes = steps();
    });
    EXPECT_EQ(off_writes, 0u);
    EXPECT_EQ(on_writes, 1u);
}

TEST_F(Power, MaximumPowerCheckStopsAbove25200PerDomain) {
    std::string halt = run_fw_halting([] {
        config(vrez_pt::kPowerCheck, 1);
        // With one cluster the limit is a single domain's 25200, so the two calls below sit
        // exactly on the limit and one above it.
        vrez.gpu_clusters = 1;
        vrezPowerMaximumCheck(25200);
        // This line in the log proves that the first call returned and that the halt came from the
        // second.
        vrezFirmwareLog("25200 passed");
        vrezPowerMaximumCheck(25201);
    });
    EXPECT_NE(halt.find("Power exceeds expected max: 25201mW>= 25200mW)"), std::string::npos) << halt;
    bool passed = false;
    for (const std::string& l : log()) passed |= l.find("25200 passed") != std::string::npos;
    EXPECT_TRUE(passed);
}

}  // namespace
