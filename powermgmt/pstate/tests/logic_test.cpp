// Threshold hysteresis, agent votes from samples, real-time bandwidth votes
// and the "PM" properties.
#include <cstring>
#include <string>

#include "powermgmt/pstate/pm_props.h"
#include "powermgmt/pstate/pstate.h"
#include "powermgmt/pstate/requests.h"
#include "powermgmt/pstate/sampling.h"
#include "powermgmt/pstate/tests/pstate_fixture.h"

namespace pstate_test {
namespace {

constexpr uint32_t kDcs = 0, kAfr = 1;
constexpr uint32_t kInvalid = 0xFFFFFFFF;

TEST(ThresholdStep, DebouncedStepsAndHold) {
    // steps[i] is the value expected from the call that gets values[i], so the two lists have the
    // same length.
    struct Case {
        const char* what;
        std::vector<uint32_t> values;
        std::vector<int> steps;
    };
    // Up above 100 after 2 samples, down below 50 after 3.
    const Case cases[] = {
        {"up after two", {150, 150, 150}, {0, 1, 0}},
        {"a hold restarts the count", {150, 80, 150, 150}, {0, 0, 0, 1}},
        {"down after three", {10, 10, 10}, {0, 0, -1}},
        {"edges hold", {100, 50, 100}, {0, 0, 0}},
        {"direction change restarts", {150, 10, 150, 150}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh set, because a step call keeps its direction and count in
        // it. With {150, 80, 150, 150} the 80 lies between 50 and 100, so the first 150 no longer
        // counts and the step comes at the fourth value.
        pm_threshold set{100, 2, 50, 3, 1, PM_DIR_HOLD, 0};
        std::vector<int> steps;
        for (uint32_t v : c.values) steps.push_back(pm_threshold_step(&set, v));
        EXPECT_EQ(steps, c.steps) << c.what;
    }
    pm_threshold absent{};
    EXPECT_EQ(pm_threshold_step(&absent, 1000), 0);
}

using Logic = Fixture;

TEST_F(Logic, SampledBandwidthStepsTheAgentVoteWithinTheDomainsLevels) {
    std::vector<uint32_t> levels;
    run([&] {
        start_core(1);
        pm_agent_sample busy{};
        busy.read = 20000;
        for (int i = 0; i < 8; ++i) {
            pm_agent_apply(3, busy);  // GPU: up at 4000 and 12000 MB/s after two samples
            levels.push_back(pm_core.votes[kDcs][pm_slot_vote(3)].level);
        }
    });
    // Samples 2 and 4 each complete a pair and raise the vote by one; from then on it stays at 2,
    // the top of DCS's three levels.
    EXPECT_EQ(levels, (std::vector<uint32_t>{0, 1, 1, 2, 2, 2, 2, 2}));
}

TEST_F(Logic, RealTimeBandwidthSumsGiveTheDomainLevel) {
    // 9 is a level DCS does not have. A failed ASSERT in the body leaves only the body, so the
    // checks after run() still happen and fail on the 9s.
    uint32_t low = 9, high = 9, boost = 9, cleared = 9;
    run([&] {
        start_core(1);
        int a = pm_request_assign(0x14, 32, PM_REQ_BANDWIDTH, 0);
        int b = pm_request_assign(0x15, 33, PM_REQ_BANDWIDTH, 0);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // The word holds the read bandwidth in its low half and the write bandwidth in its high
        // half.
        pm_rt_bandwidth(uint32_t(b), 1000 | (2000u << 16), 1);  // DCS: write 2000 reaches level 1
        low = pm_core.votes[kDcs][kPmSlotRtBw].level;
        pm_rt_bandwidth(uint32_t(b), 6000 | (1000u << 16), 2);
        high = pm_core.votes[kDcs][kPmSlotRtBw].level;
        // b's share has to go first, so that the next vote rests on a alone.
        pm_rt_bandwidth(uint32_t(b), 0, 3);
        pm_rt_bandwidth(uint32_t(a), 2600, 4);  // the ISP's read above its boost threshold
        boost = pm_core.votes[kDcs][kPmSlotRtBw].level;
        post(request(2, 0, 0, 0));  // mode 0 leaves the request registers
        cleared = pm_core.votes[kDcs][kPmSlotRtBw].kind;
    });
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(high, 2u);
    EXPECT_EQ(boost, 2u);
    EXPECT_EQ(cleared, PM_VOTE_EMPTY);
}

TEST_F(Logic, SamplingMaskStoresValidBitsAndAnswersTheRequest) {
    uint32_t answer = 0, stored = 0;
    run([&] {
        start_core(1);
        // Plants a vote for agent 1, so that its removal by the mask, whose bit 1 is clear, can be
        // seen.
        pm_vote_set(kDcs, pm_slot_vote(1), 2, PM_VOTE_SOFT, 1);
        answer = pm_prop_set(pm_prop_mask_id(0), 0xFFFFFFFD);
        stored = pm_core.sampling_mask;
        EXPECT_EQ(pm_core.votes[kDcs][pm_slot_vote(1)].kind, PM_VOTE_EMPTY);  // ECPU stopped
    });
    EXPECT_EQ(answer, 0xFFFFFFFDu);
    // The answer repeats all 32 bits asked for, while the core keeps bits 0-21: 0xFFFFFFFD &
    // 0x3FFFFF is 0x3FFFFD.
    EXPECT_EQ(stored, 0x3FFFFDu);
}

TEST_F(Logic, PropertyIdsOutsideTheConfigurationAreNotValid) {
    const uint32_t bad[] = {
        pm_prop_mask_id(2),
        pm_prop_dcs_id(6, 3, 0),                 // DCS has three levels
        pm_prop_dcs_id(7, 1, 0),                 // no such DCS word
        pm_prop_agent_id(3, 6, 0, 3, 0, 0),      // GPU does not vote on ISPF
        pm_prop_agent_id(3, 7, 0, kAfr, 0, 0),   // GPU has no stall set
        pm_prop_agent_id(3, 6, 3, kDcs, 0, 0),   // neither read nor write
        pm_prop_agent_id(3, 6, 0, kDcs, 0, 4),   // no such member
        pm_prop_agent_id(3, 2, 10, kAfr, 0, 0),  // constraint past the table
        0x30000000,
    };
    std::vector<uint32_t> got, set;
    uint32_t stall = 0, stall_set = 0, stored = 0;
    run([&] {
        start_core(1);
        for (uint32_t id : bad) {
            got.push_back(pm_prop_get(id));
            // Writes 1, since an accepted write answers with the value written and so would differ
            // from kInvalid.
            set.push_back(pm_prop_set(id, 1));
        }
        uint32_t id = pm_prop_agent_id(1, 7, 0, kAfr, 1, 0);
        stall = pm_prop_get(id);
        EXPECT_EQ(pm_prop_set(id, kInvalid), kInvalid);  // would read back as no property
        stall_set = pm_prop_set(id, 650);
        stored = pm_core_cfg()->agents[1].thresholds[PM_METRIC_STALL][1][1].up_level;
    });
    EXPECT_EQ(got, std::vector<uint32_t>(std::size(bad), kInvalid));
    EXPECT_EQ(set, std::vector<uint32_t>(std::size(bad), kInvalid));
    EXPECT_EQ(stall, 600u);
    EXPECT_EQ(stall_set, 650u);
    EXPECT_EQ(stored, 650u);
}

TEST_F(Logic, PropertyNamesAreLowerCase) {
    struct Case {
        uint32_t id;
        const char* name;
    };
    // In the last case neither domain 5 nor level 4 has a name; both parts stay empty and their
    // hyphens remain, which makes three in a row.
    const Case cases[] = {
        {pm_prop_mask_id(0), "pm-device-sampling-mask"},
        {pm_prop_mask_id(1), "pm-device-counter-mask"},
        {pm_prop_dcs_id(4, 2, 0), "pm-dcs-rt-wr-bw-threshold-high"},
        {pm_prop_dcs_id(6, 1, 3), "pm-dcs-bw-threshold-mid-down-debounce"},
        {pm_prop_agent_id(3, 6, 0, kDcs, 0, 1), "pm-gpu-bw-threshold-dcs-low-up-debounce"},
        {pm_prop_agent_id(1, 6, 2, kDcs, 2, 2), "pm-ecpu-write-bw-threshold-dcs-high-down-level"},
        {pm_prop_agent_id(2, 2, 1, kAfr, 0, 0), "pm-pcpu-constraint-p1-afr"},
        {pm_prop_agent_id(2, 7, 0, 5, 4, 0), "pm-pcpu-stall-freq-threshold---up-level"},
    };
    std::vector<std::string> names;
    run([&] {
        prepare();
        for (const Case& c : cases) {
            char text[64];
            pm_prop_name(c.id, text, sizeof(text));
            names.push_back(text);
        }
    });
    // Guards cases[i] below, and catches a body that stopped early, for which the loop would
    // compare too few names.
    ASSERT_EQ(names.size(), std::size(cases));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], cases[i].name);
}

struct ClockCase {
    const char* what;
    // Both go into one 32-bit word, mhz in the low half, so neither may exceed 65535.
    uint32_t mhz, deadline_us;
    uint32_t at_once, later;  // DCS vote now and after 1 ms
    bool equal_clocks;        // levels 1 and 2 of DCS run at the same clock
};

class ClockRequest : public Fixture, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockRequest, VotesTheLowestLevelThatIsFastEnough) {
    const ClockCase c = GetParam();
    uint32_t now = 9, later = 9;
    run([&] {
        start_core(1);
        // start_core() refills the chip table, so this change has to follow it. 1700 MHz then lies
        // above both clocks, and the top level is expected at once.
        if (c.equal_clocks) pm_core_cfg()->domains[kDcs].level_values[1] = 1600;
        post(request(12, 0, 0x13, 38));
        models->requests().request(38, c.mhz | (c.deadline_us << 16));
        // The first vote is read 50 us after the request and the second 1050 us after it. For 900
        // MHz with 4000 us the rise from level 1 to 2 must fall between the two; with 1000 us it
        // must come before the first.
        ZIV_scheduler_pause(50);
        now = pm_core.votes[kDcs][pm_slot_clock(3)].level;
        ZIV_scheduler_pause(1000);
        later = pm_core.votes[kDcs][pm_slot_clock(3)].level;
    });
    EXPECT_EQ(now, c.at_once) << c.what;
    EXPECT_EQ(later, c.later) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockRequest,
                         ::testing::Values(ClockCase{"below level 1's clock", 700, 0, 1, 1, false},
                                           ClockCase{"short interpolated wait", 900, 1000, 2, 2, false},
                                           ClockCase{"long interpolated wait", 900, 4000, 1, 2, false},
                                           ClockCase{"equal clocks", 1700, 4000, 2, 2, true},
                                           ClockCase{"cleared request", 0, 0, 0, 0, false}));

// Seeded random type-2 words (commands 0-16 with random fields): the core
// never stops and never asks a domain for a level it does not have.
TEST_F(Logic, RandomRequestsKeepEveryDomainWithinItsLevels) {
    uint32_t bad = 0, ran = 0;
    run(
        [&] {
            start_core(1);
            // An xorshift state of 0 would stay 0, so the seed must not be 0; being fixed, it
            // gives the same words in every run.
            uint64_t x = 0x9E3779B97F4A7C15ull;
            for (int i = 0; i < 400; ++i) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                uint64_t word = (x & ((1ull << 44) - 1)) | (uint64_t((x >> 44) % 17) << 44);
                // Command 2 carries the mode in bits 16-31. Random 16 bits would give one of 0-3
                // only about once in 16384 words, so the field is cut down to those four.
                if (((word >> 44) & 0xFF) == 2) word = (word & ~(0xFFFFull << 16)) | ((x >> 60) % 4) << 16;
                EXPECT_EQ(pm_perf_request_post(word), 0u);
                ZIV_scheduler_pause(20);
                for (uint32_t d = 0; d < pm_core_cfg()->domain_count; ++d)
                    if (pm_level_of(pm_core.target, d) >= pm_core_cfg()->domains[d].level_count) ++bad;
                ++ran;
            }
            // Gives transitions and timers still under way time to end before run() checks for a
            // halt.
            ZIV_scheduler_pause(5000);
        },
        400000);
    // The count of bad levels stays 0 also when the body never gets through its loop, so the
    // number of rounds is checked too.
    EXPECT_EQ(ran, 400u);
    EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace pstate_test
