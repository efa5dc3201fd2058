// Type-2 commands through the request queue: modes, floors, windows and the
// request-register assignments.
#include "powermgmt/pstate/tests/pstate_fixture.h"

#include "powermgmt/pstate/pstate.h"

namespace pstate_test {
namespace {

constexpr uint32_t kDcs = 0, kAfr = 1, kDram = 2;
constexpr uint32_t kIspId = 0x14, kGpuId = 0x13;  // ISP may own real-time requests, the GPU may not

using Commands = Fixture;

TEST_F(Commands, ModeZeroNeitherRunsNorAnswersFloorsWindowsAndParticipation) {
    std::vector<uint64_t> answers;
    uint8_t floor = 0xFF;
    uint32_t agents = 0;
    run([&] {
        start_core(0);
        post(request(4, kDcs, 2, 0));
        post(request(6, kDcs, 1, 0));
        post(request(8, 0, kGpuId, 0));
        post(request(2, 0, 7, 0));  // no such mode: answered, nothing changes
        ZIV_scheduler_pause(1000);
        answers = g_answers;
        floor = pm_core.floor[kDcs];
        agents = pm_core.agent_on;
    });
    EXPECT_EQ(answers, (std::vector<uint64_t>{answer_of(request(2, 0, 7, 0))}));
    EXPECT_EQ(floor, 0);
    EXPECT_EQ(agents, (1u << 22) - 1);
}

TEST_F(Commands, FloorAboveTheLevelCountIsZeroAndAnsweredAtOnce) {
    std::vector<uint64_t> answers;
    uint8_t floor = 0xFF;
    run([&] {
        start_core(1);
        post(request(4, kDram, 2, 0));  // DRAM has two levels
        answers = g_answers;
        floor = pm_core.floor[kDram];
    });
    EXPECT_EQ(floor, 0);
    EXPECT_EQ(answers, (std::vector<uint64_t>{answer_of(request(4, kDram, 2, 0))}));
}

TEST_F(Commands, UnsatisfiedFloorIsAnsweredExactlyOnceWhenReached) {
    std::vector<uint64_t> at_once, later;
    uint32_t dcs = 0, afr = 0;
    run([&] {
        start_core(1);
        EXPECT_EQ(pm_perf_request_post(request(4, kDcs, 2, 0)), 0u);
        ZIV_scheduler_pause(1);
        at_once = g_answers;
        ZIV_scheduler_pause(2000);
        post(request(4, kAfr, 1, 0), 2000);  // AFR already there through the link: at once
        later = g_answers;
        dcs = level(kDcs);
        afr = level(kAfr);
    });
    EXPECT_TRUE(at_once.empty());
    EXPECT_EQ(dcs, 2u);
    EXPECT_EQ(afr, 1u);  // DCS's top level needs the fabric at 1
    EXPECT_EQ(later, (std::vector<uint64_t>{0x20500000000000ull, answer_of(request(4, kAfr, 1, 0))}));
}

TEST_F(Commands, WindowCapsAgentVotesButNotTheFloor) {
    uint32_t capped = 9, floored = 9;
    run([&] {
        start_core(1);
        pm_vote_set(kDcs, pm_slot_vote(3), 2, PM_VOTE_SOFT, 3);
        post(request(6, kDcs, 0, 1), 2000);  // window [0, 3 - 1 - 1]
        capped = level(kDcs);
        post(request(4, kDcs, 2, 0), 2000);
        floored = level(kDcs);
    });
    EXPECT_EQ(capped, 1u);
    EXPECT_EQ(floored, 2u);
}

struct Assignment {
    const char* what;
    uint32_t command, agent_id, index;
    bool ok;
};

TEST_F(Commands, RequestRegisterAssignments) {
    // Run in order on one core: the ISP's two bandwidth slots, then refusals.
    const Assignment cases[] = {
        {"first slot", 10, kIspId, 33, true},
        {"register in use", 10, kIspId, 33, false},
        {"second slot", 10, kIspId, 34, true},
        {"third slot", 10, kIspId, 35, false},
        {"index below 32", 10, kIspId, 31, false},
        {"index past the bank", 12, kIspId, 40, false},
        {"index far past the bank", 12, kIspId, 0xFFFF, false},
        {"unknown agent", 10, 0x7777, 36, false},
        {"agent without real-time requests", 10, kGpuId, 37, false},
        {"clock register", 12, kGpuId, 38, true},
    };
    std::vector<uint64_t> answers;
    run([&] {
        start_core(1);
        for (const Assignment& c : cases) post(request(c.command, 0, c.agent_id, c.index));
        answers = g_answers;
    });
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Assignment& c = cases[i];
        uint64_t expected = answer_of(request(c.command, 0, c.ok ? c.agent_id : 0, c.ok ? c.index : 0));
        EXPECT_EQ(answers[i], expected) << c.what;
    }
}

}  // namespace
}  // namespace pstate_test

namespace pstate_test {
namespace {

TEST_F(Commands, RungDoorbellVotesAndIsClearedForTheNextRing) {
    uint32_t first = 9, second = 9, pending = 9;
    run([&] {
        start_core(1);
        post(request(10, 0, kIspId, 32));
        models->requests().request(32, 2500);  // read MB/s: DCS level 1 from 2000
        ZIV_scheduler_pause(100);
        first = pm_core.votes[kDcs][kPmSlotRtBw].level;
        models->requests().request(32, 7000);
        ZIV_scheduler_pause(100);
        second = pm_core.votes[kDcs][kPmSlotRtBw].level;
        pending = models->requests().pending();
    });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(pending, 0u);
}

}  // namespace
}  // namespace pstate_test
