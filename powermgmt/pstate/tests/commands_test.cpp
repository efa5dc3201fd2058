// Type-2 commands through the request queue: modes, floors, windows and the
// request-register assignments.
#include "powermgmt/pstate/tests/pstate_fixture.h"

#include <algorithm>

#include "powermgmt/perf/perf_driver.h"
#include "powermgmt/pstate/commands.h"
#include "powermgmt/pstate/pstate.h"
#include "kernel/dev/intc.h"
#include "ziv/interrupts.h"

namespace pstate_test {
namespace {

constexpr uint32_t kDcs = 0, kAfr = 1, kDram = 2;
// An agent id is 0x10 plus the agent's index: 0x13 is index 3, the number used for the GPU's vote
// slots and its bit in `agent_on`.
constexpr uint32_t kIspId = 0x14, kGpuId = 0x13;  // ISP may own real-time requests, the GPU may not

using Commands = Fixture;

// In mode 0 the floor, window and participation words leave no trace: no answer, no floor, and all
// 22 agent bits still set. Only the mode word is answered, even though it names mode 7.
TEST_F(Commands, ModeZeroNeitherRunsNorAnswersFloorsWindowsAndParticipation) {
    std::vector<uint64_t> answers;
    // Starts at a value the check rejects, so a body that stops before copying the state out
    // cannot pass as a floor of 0.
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

// DRAM's levels are 0 and 1, so floor 2 is stored as 0. The domain already satisfies that, so the
// answer needs no transition.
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
        // After 1 us the word is accepted but DCS has not reached level 2, so an answer here would
        // have been sent before the floor held.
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
    // The delayed answer holds only type 2, command 5 (the request's 4 plus 1) and domain 0; the
    // requested level is not in it. The AFR floor is met on arrival and takes the form `answer_of`
    // builds.
    EXPECT_EQ(later, (std::vector<uint64_t>{0x20500000000000ull, answer_of(request(4, kAfr, 1, 0))}));
}

// A window's last field counts levels taken off the top: with DCS's three levels, 1 gives a cap of
// 1. The GPU's soft vote for 2 is therefore held at 1, while the host's floor of 2 goes past the
// same cap.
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
    // An accepted assignment is answered with its agent and index, a refused one with both as 0.
    bool ok;
};

// Each case depends on the registers and slots taken before it. Index 33 is refused the second
// time although the ISP has a slot left, and 35 because 33 and 34 fill both. Indexes 36 and 37 are
// unused, which leaves the agent as the reason for refusal. The GPU, refused under command 10, is
// accepted for a clock register under command 12.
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

// The second ring raises the vote from 1 to 2 only if the first was cleared and serviced. The
// final pending value of 0 shows that the second was cleared as well.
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

uint64_t g_programmed = 0;
// Records the argument of the program operation alone and returns 0 for every operation, so other
// calls cannot disturb the value checked.
uint32_t fake_op(pm_perf_driver*, uint32_t op, uint64_t argument, uint64_t*) {
    if (op == PM_OP_PROGRAM) g_programmed = argument;
    return 0;
}
const ziv_method_t kFakeMethods[] = {ZIV_METHOD(fake_op)};
// Static storage keeps the pointer stored in the core's configuration valid after the test body
// returns.
pm_perf_driver g_fake_device;

TEST_F(Commands, ParticipationConstraintAndDeviceProgrammingAreSilentOrAnsweredAsListed) {
    std::vector<uint64_t> answers;
    uint32_t agents_after_unknown = 0, agents_after_off = 0, afr = 9, silent_afr = 9;
    uint64_t programmed = 0;
    run([&] {
        start_core(1);
        g_fake_device.dev.methods = kFakeMethods;
        pm_core_cfg()->program_devices[1] = &g_fake_device.dev;
        post(request(8, 0, 0x7777, 0));  // no such agent: answered, nothing changes
        agents_after_unknown = pm_core.agent_on;
        pm_vote_set(kDcs, pm_slot_vote(3), 2, PM_VOTE_SOFT, 3);
        // With the GPU's DCS vote for 2 gone, nothing pulls AFR to 1 through the link. That is why
        // AFR can be expected at 0 after the invalid constraint below.
        post(request(14, 0, kGpuId, 0), 2000);  // GPU off, no answer; its vote goes
        agents_after_off = pm_core.agent_on;
        // Bits 32 and up carry the agent index, 3 for the GPU, and the high field carries the
        // level. The valid constraint that follows takes effect even though the GPU's
        // participation is off.
        post(request(15, kAfr, 3, 0) | (3ull << 32), 2000);  // GPU's AFR constraint: 3 is no level
        silent_afr = level(kAfr);
        post(request(15, kAfr, 2, 0) | (3ull << 32), 2000);
        afr = level(kAfr);
        post(request(16, 0, 1, 0x55));
        post(request(16, 0, 2, 0x66));  // only devices 0 and 1
        programmed = g_programmed;
        answers = g_answers;
    });
    EXPECT_EQ(answers, (std::vector<uint64_t>{answer_of(request(8, 0, 0x7777, 0))}));
    EXPECT_EQ(agents_after_unknown, (1u << 22) - 1);
    EXPECT_EQ(agents_after_off, ((1u << 22) - 1) & ~(1u << 3));
    EXPECT_EQ(silent_afr, 0u);
    EXPECT_EQ(afr, 2u);
    EXPECT_EQ(programmed, 0x55u);
}

// The receive hook posts from interrupt context: so does this test.
constexpr uint32_t kPostLine = 30;
// `post_burst` is a plain function attached with a null argument, so it reaches the board and its
// results through globals.
std::vector<uint32_t> g_statuses;
sim::KernelBoard* g_board;
void post_burst(void*) {
    // The line drops before the burst, so it is no longer raised when the handler returns and one
    // pulse gives one set of 130 statuses.
    g_board->intc().set_line(kPostLine, false);
    // The posts run back to back in interrupt context, so the queue is not drained between them:
    // words 0 to 127 fit, 128 and 129 are refused.
    for (int i = 0; i < 130; ++i) g_statuses.push_back(pm_perf_request_post(request(0, 0, 0, uint32_t(i))));
}

TEST_F(Commands, FullQueueRefusesTheWordAndKeepsTheOthers) {
    g_statuses.clear();
    g_board = &h.board();
    size_t answered = 0;
    run([&] {
        start_core(1);
        uint32_t line = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, kPostLine);
        ZIV_interrupt_attach(line, post_burst, nullptr);
        ZIV_interrupt_enable(line);
        g_board->intc().set_line(kPostLine, true);
        ZIV_scheduler_pause(20000);
        // Read after 20 ms, when the queue has drained: each accepted word has one answer and the
        // refused two have none.
        answered = g_answers.size();
    });
    ASSERT_EQ(g_statuses.size(), 130u);
    EXPECT_EQ(std::count(g_statuses.begin(), g_statuses.end(), 0u), 128);
    EXPECT_EQ(g_statuses[128], 0x8000000eu);
    EXPECT_EQ(g_statuses[129], 0x8000000eu);
    EXPECT_EQ(answered, 128u);
}

TEST_F(Commands, LowPowerKeepsTheModeAsideAndTheHostFloorSurvives) {
    uint32_t mode_low = 9, mode_back = 9;
    uint64_t low = 1, back = 0;
    run([&] {
        start_core(1);
        post(request(4, kDcs, 2, 0), 2000);
        pm_core_power(nullptr, 33, 8);
        mode_low = pm_core.mode;
        // Read with no pause after the call, so the walk down must be complete when
        // `pm_core_power` returns.
        low = pm_core.current;
        pm_core_power(nullptr, 8, 33);
        ZIV_scheduler_pause(2000);
        mode_back = pm_core.mode;
        back = pm_core.current;
    });
    EXPECT_EQ(mode_low, 0u);
    EXPECT_EQ(low, 0u);  // every domain walked down to its floor level
    EXPECT_EQ(mode_back, 1u);
    // The floor was not posted again: DCS returns to 2 from the floor kept through low power, and
    // the link brings AFR to 1.
    EXPECT_EQ(back, pm_with_level(pm_with_level(0, kDcs, 2), kAfr, 1));
    // Checks the level in the bank model too, not just the core's own record; 0x9 is DCS's top
    // encoding.
    EXPECT_EQ(models->banks().encoding(kDcs), 0x9u);
}

// The bank number sits from bit 32 up and the offset in the low bits. The first entry sets bank 1,
// offset 0x100; each bad one after it must leave both as they were, and the final zeros are a
// valid setting again.
TEST_F(Commands, BankSettingsAndDomainsOutsideTheConfigurationChangeNothing) {
    struct Bank {
        uint64_t fields;
        uint32_t bank, offset;  // the setting afterwards
    };
    const Bank banks[] = {
        {(1ull << 32) | 0x100, 1, 0x100}, {(4ull << 32) | 0x100, 1, 0x100},  // no bank 4
        {(2ull << 32) | 0x102, 1, 0x100},                                    // not word aligned
        {(2ull << 32) | 0xF80, 1, 0x100},                                    // registers would leave the bank
        {0xFFFFFFFFFFFull, 1, 0x100},     {0, 0, 0},
    };
    std::vector<std::pair<uint32_t, uint32_t>> settings;
    std::vector<uint64_t> answers;
    run([&] {
        start_core(1);
        for (const Bank& b : banks) {
            post(request(0, 0, 0, 0) | b.fields);
            settings.push_back({pm_core.request_bank, pm_core.request_offset});
        }
        // Bank settings are answered too, so their answers are dropped before the two words that
        // must get none.
        g_answers.clear();
        post(request(4, 5, 1, 0));  // domain 5 does not exist: ignored
        post(request(6, 15, 1, 0));
        answers = g_answers;
    });
    ASSERT_EQ(settings.size(), std::size(banks));
    for (size_t i = 0; i < std::size(banks); ++i) {
        EXPECT_EQ(settings[i].first, banks[i].bank) << i;
        EXPECT_EQ(settings[i].second, banks[i].offset) << i;
    }
    EXPECT_TRUE(answers.empty());
}

// DCS's window has low end 2 above cap 1, and the low end wins, so DCS settles at 2. AFR's floor
// of 2 likewise stays above the later cap of 1. Waiting for a level inside either window would
// never end, so the host's own votes count as reaching it.
TEST_F(Commands, WindowsTheHostsOwnVotesPassAreStillAnsweredOnce) {
    std::vector<uint64_t> answers;
    uint32_t dcs = 9;
    run([&] {
        start_core(1);
        post(request(6, kDcs, 2, 1), 3000);  // [2, 3 - 1 - 1]: its low end passes its cap
        post(request(4, kAfr, 2, 0), 3000);  // floor 2 on AFR, then a window [0, 1] under it
        post(request(6, kAfr, 0, 1), 3000);
        ZIV_scheduler_pause(3000);
        dcs = level(kDcs);
        answers = g_answers;
    });
    EXPECT_EQ(dcs, 2u);
    // The first two answers wait for a climb and carry only command and domain, with AFR's 1 at
    // bit 40. The last needs no level change.
    EXPECT_EQ(answers, (std::vector<uint64_t>{0x20700000000000ull, 0x20500000000000ull | (1ull << 40),
                                              answer_of(request(6, kAfr, 0, 1))}));
}

TEST_F(Commands, ModeThreeDropsClockRequestsButKeepsBandwidthRequests) {
    uint8_t clock_kind = 9, bandwidth_level = 9, late_clock = 9;
    run([&] {
        start_core(1);
        post(request(10, 0, kIspId, 32));
        post(request(12, 0, kGpuId, 33));
        models->requests().request(32, 7000);
        models->requests().request(33, 900 | (4000u << 16));  // level 1 now, 2 after 500 us
        ZIV_scheduler_pause(100);
        // Sent about 100 us after the ring, before the 500 us step to level 2, so the mode change
        // must cancel a running timer as well as empty the slot.
        post(request(2, 0, 3, 0), 50);
        clock_kind = pm_core.votes[kDcs][pm_slot_clock(3)].kind;
        bandwidth_level = pm_core.votes[kDcs][kPmSlotRtBw].level;
        ZIV_scheduler_pause(1000);  // the clock request's timer would have fired
        late_clock = pm_core.votes[kDcs][pm_slot_clock(3)].kind;
    });
    EXPECT_EQ(clock_kind, PM_VOTE_EMPTY);
    EXPECT_EQ(bandwidth_level, 2);
    EXPECT_EQ(late_clock, PM_VOTE_EMPTY);
}

}  // namespace
}  // namespace pstate_test
