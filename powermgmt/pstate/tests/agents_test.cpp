// Agent sampling from the counter block's models: metrics into the agents'
// histograms, debounced threshold steps of their votes, energy to their
// EHUB nodes, and the real-time slots' own histograms.
#include <cstring>
#include <map>
#include <string>

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/perf_chip.h"
#include "powermgmt/config/pstate_chip.h"
#include "powermgmt/ehub/tests/ehub_fixture.h"
#include "powermgmt/pstate/commands.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pstate.h"
#include "powermgmt/pstate/requests.h"
#include "powermgmt/pstate/sampling.h"
#include "powermgmt/pstate/tests/pstate_fixture.h"
#include "sim/devices/zura/perf_agents.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace pstate_test {
namespace {

constexpr uint32_t kDcs = 0;
constexpr uint32_t kEcpu = 1, kGpu = 3, kIsp = 4, kVdec = 9;
constexpr uint64_t kPeriodUs = 10000;

TEST(AgentMetrics, FormulasOverCounterDeltas) {
    struct Case {
        const char* what;
        uint32_t delta[kPmAgentCounters];  // KB read, written, DCS; stalls, cycles, nJ
        uint64_t interval_us;
        pm_agent_sample expected;
    };
    const Case cases[] = {
        {"no interval, no metrics", {1000, 1000, 1000, 10, 10, 10}, 0, {}},
        {"idle: ratios over nothing are 0", {0, 0, 0, 0, 0, 0}, 1000, {}},
        // 6 KB/us read is 6000 MB/s and 93 lines of 64 bytes per us.
        {"busy",
         {60000, 20000, 40000, 2500, 10000, 15000},
         10000,
         {6000, 2000, 4000, 0, 62, 1, 1, 25, 50, 66, 93, 15000}},
        {"shares stop at 100%", {100, 0, 400, 900, 300, 0}, 100, {1000, 0, 4000, 9, 62, 0, 3, 100, 100, 100, 15, 0}},
    };
    for (const Case& c : cases) {
        pm_agent_sample s = pm_agent_metrics(c.delta, c.interval_us);
        const pm_agent_sample& e = c.expected;
        const uint64_t got[] = {s.read,  s.write,       s.dcs,  s.stall,     s.fill,      s.power,
                                s.clock, s.stall_ratio, s.miss, s.miss_read, s.fill_read, s.energy_nj};
        const uint64_t want[] = {e.read,  e.write,       e.dcs,  e.stall,     e.fill,      e.power,
                                 e.clock, e.stall_ratio, e.miss, e.miss_read, e.fill_read, e.energy_nj};
        EXPECT_EQ(std::vector<uint64_t>(got, got + 12), std::vector<uint64_t>(want, want + 12)) << c.what;
    }
}

TEST(AgentHistograms, EveryHistogramHasAGroupOfItsOwn) {
    prepare();
    const pm_core_config* cfg = pm_core_cfg();
    std::map<uint32_t, const pm_hist*> groups;
    std::vector<std::string> clashes;
    auto add = [&](const pm_hist* hist) {
        if (!hist || !hist->desc) return;
        uint32_t g = pm_hist_group(hist->desc);
        auto [it, fresh] = groups.emplace(g, hist);
        if (!fresh && it->second != hist) clashes.push_back(std::to_string(g) + " " + hist->channel);
        // Thermal's 73-77 and the EHUB's 100-103 belong to those parts.
        if ((g >= 73 && g <= 77) || (g >= 100 && g <= 103)) clashes.push_back(std::to_string(g) + " taken");
    };
    for (uint32_t a = 0; a < cfg->agent_count; ++a) {
        for (const pm_hist* hist : cfg->agents[a].hists) add(hist);
        for (const pm_hist* hist : cfg->agents[a].rt_hists) add(hist);
    }
    for (uint32_t d = 0; d < cfg->domain_count; ++d) {
        add(&cfg->domains[d].perf_drivers);
        add(&cfg->domains[d].residency);
    }
    for (const pm_hist* hist : {&cfg->sampling_delay, &cfg->bw_req_delay, &cfg->clock_req}) add(hist);
    EXPECT_EQ(clashes, std::vector<std::string>{});
    EXPECT_LT(groups.rbegin()->first, kPmHistGroupLimit);
}

// The pstate board (banks, request registers), the counter block and EHUB
// block, and the reporting, so histograms register.
class Agents : public zperf_test::EhubFixture {
protected:
    Agents() {
        auto& board = h.board();
        banks =
            std::make_unique<sim::PstateModels>(board.soc().clock(), board.soc().bus(),
                                                [&board](unsigned n, bool level) { board.intc().set_line(n, level); });
    }
    void TearDown() override { pm_send_sink = nullptr; }
    void drive(uint32_t agent, const sim::AgentTraffic& traffic) {
        sim::drive_agent(counters, h.soc().clock(), agent, traffic);
    }
    std::unique_ptr<sim::PstateModels> banks;
};

// The core in mode 1 with the chip's histogram limit; sampling by hand.
void start_sampling_core(bool with_ehub = false) {
    prepare();
    pm_chip_fill_perf(pm_config);
    if (with_ehub) zperf_test::ehub_up();
    pm_core_init();
    post(request(2, 0, 1, 0), 200);
}
void sample_after(uint64_t us) {
    ZIV_scheduler_pause(us);
    pm_sample_agents(us, ZIV_timebase_get_time(ZIV_DEV_TIMEBASE));
}
TEST_F(Agents, MetricsFromTheModelsCountersLandInTheirBuckets) {
    // ECPU's first core starts just below the wrap of its 32-bit read count.
    counters.set(kPerfAgentBlocks[kEcpu].offset + kAgentReadKb, 0xFFFFFF00u);
    drive(kEcpu, {12500, 2800, 7400, 250, 1000, 1500});
    struct Expect {
        pm_agent_hist hist;
        uint32_t bucket;
    };
    // RD 12 GB/s, WR 2, DCS 7; 48% through the memory controller ("MC"),
    // 59% of reads ("L1C"); 1500 mW; 250 and 1000 MHz, 25% stalled; 115 MHz
    // of memory fills.
    const Expect expect[] = {{PM_HIST_READ, 12},       {PM_HIST_WRITE, 2}, {PM_HIST_DCS, 7},        {PM_HIST_MISS, 4},
                             {PM_HIST_MISS_READ, 5},   {PM_HIST_POWER, 7}, {PM_HIST_STALL_FREQ, 2}, {PM_HIST_CLOCK, 3},
                             {PM_HIST_STALL_RATIO, 2}, {PM_HIST_FILL, 2}};
    std::vector<std::vector<uint32_t>> got(std::size(expect));
    run(
        [&] {
            start_sampling_core();
            for (int i = 0; i < 3; ++i) sample_after(kPeriodUs);
            for (size_t e = 0; e < std::size(expect); ++e) {
                uint32_t desc = pm_core_cfg()->agents[kEcpu].hists[expect[e].hist]->desc;
                const uint64_t* words = pm_hist_buckets(pm_hist_group(desc));
                if (!words) continue;
                for (uint32_t b = 0; b < pm_hist_decode(desc).buckets; ++b)
                    if (pm_hist_entries(words[b])) got[e].push_back(b);
            }
        },
        100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    for (size_t e = 0; e < std::size(expect); ++e)
        EXPECT_EQ(got[e], std::vector<uint32_t>{expect[e].bucket}) << pm_agent_hist_group[expect[e].hist] << " " << e;
}

TEST_F(Agents, BandwidthPastTheThresholdsStepsTheVoteAfterEachDebounce) {
    drive(kGpu, {10000, 4000, 0, 0, 0, 0});  // 14000 MB/s: above 4000 and 12000
    std::vector<uint32_t> votes;
    uint32_t reached = 9;
    run(
        [&] {
            start_sampling_core();
            for (int i = 0; i < 6; ++i) {
                sample_after(kPeriodUs);
                votes.push_back(pm_core.votes[kDcs][pm_slot_vote(kGpu)].level);
            }
            reached = level(kDcs);
            drive(kGpu, {});  // idle: below 10000 (level 2's down level), four samples
            for (int i = 0; i < 4; ++i) {
                sample_after(kPeriodUs);
                votes.push_back(pm_core.votes[kDcs][pm_slot_vote(kGpu)].level);
            }
        },
        200000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // The first reading only starts the interval; up after two samples.
    EXPECT_EQ(votes, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 2, 2, 2, 1}));
    EXPECT_EQ(reached, 2u);
}

TEST_F(Agents, DevicePowerAndEnergyReachTheAgentsEhubNode) {
    drive(kEcpu, {0, 0, 0, 0, 0, 1500});
    drive(kGpu, {0, 0, 0, 0, 0, 800});
    drive(kVdec, {0, 0, 0, 0, 0, 300});
    ASSERT_LT(zperf_test::kChVdec, zperf_test::kChannels) << "the VDEC node has a channel";
    uint64_t ecpu = 0, gpu = 0, vdec = 0, vdec_counted = 0, elapsed_us = 0;
    constexpr uint32_t kEnergyCount = kPmAgentCounters - 1;  // nJ, the last running count
    run(
        [&] {
            start_sampling_core(true);
            sample_after(kPeriodUs);
            uint64_t first = pm_core.counts[kEcpu].at_us;
            uint32_t vdec_first = pm_core.counts[kVdec].raw[kEnergyCount];
            for (int i = 0; i < 3; ++i) sample_after(kPeriodUs);
            elapsed_us = pm_core.counts[kEcpu].at_us - first;
            vdec_counted = pm_core.counts[kVdec].raw[kEnergyCount] - vdec_first;
            zperf_test::copy_page();
            ecpu = zperf_test::page64(kEhubEnergy + 8 * zperf_test::kChEcpu);
            gpu = zperf_test::page64(kEhubEnergy + 8 * zperf_test::kChGpu);
            vdec = zperf_test::page64(kEhubEnergy + 8 * zperf_test::kChVdec);
        },
        200000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // The counted energy over the three intervals after the first reading
    // (mW x us = nJ; the readings' stamps are whole microseconds).
    EXPECT_GE(elapsed_us, 3 * kPeriodUs);
    EXPECT_NEAR(double(ecpu), 1500.0 * elapsed_us, 2 * 1500);
    // A sampling pass takes time of its own: agents read later in it than
    // ECPU, whose stamp `elapsed_us` is, count some microseconds more.
    EXPECT_NEAR(double(gpu), 800.0 * elapsed_us, 15 * 800);
    // VDEC is read later in a pass than its stamp, and later still once the
    // readings before it are accounted: its channel holds what its counter
    // counted between its readings.
    EXPECT_EQ(vdec, vdec_counted);
    EXPECT_NEAR(double(vdec), 300.0 * elapsed_us, 30 * 300);
}

TEST_F(Agents, AStallInterruptsEarlyReadingKeepsTheEnergySinceTheLastOne) {
    drive(kEcpu, {0, 0, 0, 0, 0, 1000});
    uint64_t energy = 0, elapsed_us = 0, interrupt_read = 0;
    auto& intc = h.board().intc();
    auto& clock = h.soc().clock();
    run(
        [&] {
            start_sampling_core(true);
            sample_after(kPeriodUs);
            uint64_t first = pm_core.counts[kEcpu].at_us;
            ZIV_scheduler_pause(kPeriodUs / 2);
            // A pulse on ECPU's stall line: the agent is sampled at once.
            clock.schedule_after(clock.us_to_ticks(1), [&intc] { intc.set_line(kAgentStallLine[0], false); });
            intc.set_line(kAgentStallLine[0], true);
            ZIV_scheduler_pause(100);
            interrupt_read = pm_core.counts[kEcpu].at_us - first;
            sample_after(kPeriodUs / 2);
            elapsed_us = pm_core.counts[kEcpu].at_us - first;
            zperf_test::copy_page();
            energy = zperf_test::page64(kEhubEnergy + 8 * zperf_test::kChEcpu);
        },
        100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_GE(interrupt_read, kPeriodUs / 2);  // the interrupt's reading came between the samples
    EXPECT_LT(interrupt_read, kPeriodUs / 2 + 100);
    EXPECT_GE(elapsed_us, kPeriodUs);
    EXPECT_NEAR(double(energy), 1000.0 * elapsed_us, 3 * 1000);
}

TEST_F(Agents, AStallLineThatStaysUpIsServedOncePerSample) {
    drive(kEcpu, {0, 0, 0, 0, 0, 1000});
    std::vector<uint64_t> readings;  // ECPU's last reading, relative to the first
    bool finished = false;
    auto& intc = h.board().intc();
    run(
        [&] {
            start_sampling_core();
            sample_after(kPeriodUs);
            uint64_t first = pm_core.counts[kEcpu].at_us;
            intc.set_line(kAgentStallLine[0], true);  // and it stays up
            ZIV_scheduler_pause(100);
            readings.push_back(pm_core.counts[kEcpu].at_us - first);
            ZIV_scheduler_pause(kPeriodUs / 2);  // held: no reading meanwhile
            readings.push_back(pm_core.counts[kEcpu].at_us - first);
            sample_after(kPeriodUs / 2);  // gives the line back: served again at once
            ZIV_scheduler_pause(100);
            readings.push_back(pm_core.counts[kEcpu].at_us - first);
            finished = true;
        },
        100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_TRUE(finished);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_GT(readings[0], 0u);
    EXPECT_LT(readings[0], 100u);
    EXPECT_EQ(readings[1], readings[0]);
    EXPECT_GE(readings[2], kPeriodUs + 100);
    EXPECT_LT(readings[2], kPeriodUs + 300);
}

TEST_F(Agents, CountersThatRestartedWhileTheBlockWasOffStartANewInterval) {
    drive(kEcpu, {0, 0, 0, 0, 0, 1000});
    std::vector<int> powers;  // -1: no metrics from that reading
    auto read = [&] {
        pm_agent_sample s{};
        ZIV_scheduler_pause(kPeriodUs);
        powers.push_back(pm_agent_read(kEcpu, ZIV_timebase_get_time(ZIV_DEV_TIMEBASE), &s) ? int(s.power) : -1);
    };
    run(
        [&] {
            start_sampling_core();
            read();
            read();
            pm_core_power(nullptr, 33, 2);
            // The block lost its counts: a delta across it would be ~4.3 J.
            for (uint32_t i = 0; i < kPerfAgentBlocks[kEcpu].instances; ++i)
                counters.set(kPerfAgentBlocks[kEcpu].offset + kPerfAgentInstanceBytes * i + kAgentEnergyNj, 0);
            drive(kEcpu, {0, 0, 0, 0, 0, 1000});
            pm_core_power(nullptr, 2, 33);
            read();
            read();
        },
        100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_EQ(powers.size(), 4u);
    EXPECT_EQ(powers[0], -1);
    EXPECT_NEAR(powers[1], 1000, 2);
    EXPECT_EQ(powers[2], -1);
    EXPECT_NEAR(powers[3], 1000, 2);
}

TEST_F(Agents, EachRealTimeSlotHasItsOwnHistogram) {
    constexpr uint32_t kIspId = 0x10 + kIsp;
    constexpr uint32_t kSlot0Group = 104, kSlot1Group = 105;
    uint64_t slot0 = 9, slot1 = 9, bucket = 9;
    run(
        [&] {
            start_sampling_core();
            post(request(10, 0, kIspId, 32));
            post(request(10, 0, kIspId, 33));
            banks->requests().request(33, (1000u << 16) | 3000);  // 4000 MB/s in all
            ZIV_scheduler_pause(100);
            const uint64_t* a = pm_hist_buckets(kSlot0Group);
            const uint64_t* b = pm_hist_buckets(kSlot1Group);
            if (!a || !b) return;
            slot0 = slot1 = 0;
            for (uint32_t i = 0; i < 10; ++i) {
                slot0 += a[i] & kPmHistValueMask;
                slot1 += b[i] & kPmHistValueMask;
                if (b[i] & kPmHistValueMask) bucket = i;
            }
        },
        100000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(slot0, 0u);
    EXPECT_EQ(slot1, 1u);
    EXPECT_EQ(bucket, 4u);
}

}  // namespace
}  // namespace pstate_test
