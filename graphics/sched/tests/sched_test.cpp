// The queue and process tables over host queue records, the context-switch
// decision and the arbiter's shares.
#include <stdio.h>
#include <string.h>

#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/state.h"
#include "graphics/host/host_window.h"
#include "graphics/sched/sched.h"

namespace {

using namespace grafel_test;

constexpr uint64_t kChannels = 0x500000, kQueues = 0x540000;

uint8_t* at(uint64_t offset, uint64_t bytes) { return static_cast<uint8_t*>(vrezHostPtr(gh::va(offset), bytes)); }
// Channel n of process `pid` with its own queue record n.
uint64_t channel(uint32_t n, uint32_t pid, uint32_t priority = 1, uint8_t weight_class = 0) {
    uint8_t* c = at(kChannels + n * 0x100ull, kChanRecordBytes);
    memset(c, 0, kChanRecordBytes);
    uint64_t q = gh::va(kQueues + n * 0x40ull);
    memcpy(c + kChanQueueRecord, &q, 8);
    memcpy(c + kChanPriority, &priority, 4);
    memcpy(c + kChanProcess, &pid, 4);
    c[kChanWeightClass] = weight_class;
    uint8_t* r = at(kQueues + n * 0x40ull, kQueueRecordBytes);
    memset(r, 0, kQueueRecordBytes);
    r[kQrQueue] = r[kQrProcess] = kNoIndex;
    return gh::va(kChannels + n * 0x100ull);
}
uint8_t* queue(uint32_t n) { return at(kQueues + n * 0x40ull, kQueueRecordBytes); }
uint64_t queue_address(uint32_t n) { return gh::va(kQueues + n * 0x40ull); }
std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "%llx", (unsigned long long)v);
    return text;
}

class Scheduler : public PartFixture {};

TEST_F(Scheduler, QueuesShareProcessesAndTheFullTableEvicts) {
    uint32_t live = 0, first_slot = 0, evicted_idle = 0, evicted_63 = 0, second_queue_process = 0;
    run_fw([&] {
        vrezSchedulerStateInit(false);
        for (uint32_t n = 0; n < 128; ++n) vrezQueueTableAssign(2, channel(n, 100 + n % 2), n % 127);
        live = vrez_sched.live_processes;
        second_queue_process = queue(2)[kQrProcess] == queue(0)[kQrProcess];
        vrezQueueRowIdle(gh::va(kChannels + 5 * 0x100ull), 5);  // queue 5 goes idle
        vrezQueueTableAssign(2, channel(128, 100), 10);
        first_slot = queue(128)[kQrQueue];
        evicted_idle = queue(5)[kQrEvicted] == 1 && queue(5)[kQrQueue] == kNoIndex;
        vrezQueueTableAssign(2, channel(129, 100), 11);  // nothing idle: slot 63 goes
        evicted_63 = queue(63)[kQrQueue] == kNoIndex && queue(129)[kQrQueue] == 63;
    });
    EXPECT_EQ(live, 2u);
    EXPECT_TRUE(second_queue_process);
    EXPECT_EQ(first_slot, 5u);
    EXPECT_TRUE(evicted_idle);
    EXPECT_TRUE(evicted_63);
}

// The host's state record at 0x6a80 of the first region: the live-process
// count, the changed flag and the magic word at byte 28; every eviction
// traces 1309 (argument 1: 1 when the queue aged out).
TEST_F(Scheduler, StateRecordAndEvictionTrace) {
    constexpr uint64_t kState = gh::kRuntime + 0x6a80;
    uint32_t after_init[3] = {}, after_two[2] = {}, after_evict = 9, changed_after_evict = 0;
    gh::Options options;
    options.trace_mask = 0x20;
    run_fw(
        [&] {
            uint32_t junk = 0x5555;
            dram().write(gh::phys(kState), &junk, 4);
            vrezSchedulerStateInit(false);
            after_init[0] = word(kState), after_init[1] = word(kState + 4), after_init[2] = word(kState + 28);
            vrezQueueTableAssign(0, channel(0, 7), 0);
            vrezQueueTableAssign(0, channel(1, 8), 1);
            after_two[0] = word(kState);
            vrezQueueRowIdle(gh::va(kChannels + 0x100), 1);
            for (uint32_t t = 0; t < kQueueAgeStart; ++t) vrezSchedulerAge();
            after_evict = word(kState);
            changed_after_evict = word(kState + 4);
            vrezQueueTableEvict(queue_address(0));
        },
        20000, options);
    EXPECT_EQ(after_init[0], 0u);
    EXPECT_EQ(after_init[1], 1u);
    EXPECT_EQ(after_init[2], 0xabcdabcdu);
    EXPECT_EQ(after_two[0], 2u);
    EXPECT_EQ(after_evict, 1u) << "process 8's only queue aged out";
    EXPECT_EQ(changed_after_evict, 1u);
    EXPECT_EQ(word(kState), 0u);
    std::vector<std::string> evictions;
    for (const std::string& t : gh::read_trace(dram()))
        if (t.rfind("gfx trace 1309 ", 0) == 0) evictions.push_back(t);
    ASSERT_EQ(evictions.size(), 2u);
    EXPECT_EQ(evictions[0].substr(evictions[0].find(':')), ": 0x0 0x1 0x1 0x1 0x" + hex(queue_address(1)));
    EXPECT_EQ(evictions[1].substr(evictions[1].find(':')), ": 0x0 0x0 0x0 0x0 0x" + hex(queue_address(0)));
}

// A row of priority 1-3 that binds while its data master has work of
// priorities outside the channel's own mask in flight is marked to
// preempt (the host's exclusion masks); priority 0 never is.
TEST_F(Scheduler, BindingBehindOtherPrioritiesMarksTheRow) {
    constexpr uint64_t kLanes = gh::kRuntime + 0x6aac;  // vertex, pixel, compute 0, compute 1
    struct Case {
        uint32_t dm, subqueue, row, priority;
        uint64_t lane;  // the row's lane: the u16 counter of priority p at bit 16p
        bool marked;
    } cases[] = {
        {0, 0, 70, 2, 1ull << 16, true},               // priority 1 in flight
        {0, 0, 70, 2, 1ull << 32, false},              // only its own priority
        {0, 0, 70, 2, 1ull << 48 | 1ull << 32, true},  // priority 3 beside its own
        {0, 0, 70, 0, 1ull << 16, false},              // priority 0 is never marked
        {0, 0, 70, 1, 0, false},                       // nothing in flight
        {0, 0, 63, 2, 1ull << 16, true},               // the last row of the low mask
        {0, 0, 64, 2, 1ull << 16, true},               // the first of the high mask
        {2, 1, 5, 3, 1ull << 16, true},                // compute: its sub-queue's lane
        {2, 1, 5, 3, 0, false},                        // the other sub-queue's lane is busy
    };
    constexpr uint32_t kCases = sizeof cases / sizeof cases[0];
    uint64_t marks[kCases][2] = {};
    run_fw([&] {
        for (uint32_t i = 0; i < kCases; ++i) {
            const Case& k = cases[i];
            vrezSchedulerStateInit(false);
            vrezPreemptRowsClear();
            uint64_t lanes[4] = {};
            lanes[k.dm == 2 ? 2 + k.subqueue : k.dm] = k.lane;
            if (k.dm == 2 && !k.lane) lanes[2 + (k.subqueue ^ 1)] = 1ull << 16;  // only the other is busy
            dram().write(gh::phys(kLanes), lanes, sizeof lanes);
            uint64_t c = channel(0, 7, k.priority);
            uint64_t own = 0xffffull << (16 * k.priority);
            memcpy(at(kChannels, kChanRecordBytes) + kChanPriorityMask, &own, 8);
            memcpy(at(kChannels, kChanRecordBytes) + kChanSubqueue, &k.subqueue, 4);
            vrezQueueTableAssign(k.dm, c, k.row);
            dram().read(gh::phys(gh::kRuntime + 0x6a88), marks[i], 16);
        }
    });
    for (uint32_t i = 0; i < kCases; ++i) {
        const Case& k = cases[i];
        uint64_t want[2] = {};
        if (k.marked) want[k.row / 64] = 1ull << (k.row % 64);
        EXPECT_EQ(marks[i][0], want[0]) << "case " << i;
        EXPECT_EQ(marks[i][1], want[1]) << "case " << i;
    }
}

TEST_F(Scheduler, TimesliceAndAging) {
    uint32_t slice = 0, zero = 1, aged_out = 0, kept_priority0 = 0;
    run_fw([&] {
        vrezSchedulerStateInit(false);
        vrez_sched.timeslice_base = 10;
        vrez.gpu_clusters = 2;
        EXPECT_EQ(vrezTimeslice(20, 0), 0u);
        vrezQueueTableAssign(0, channel(0, 7, 1, 0), 0);  // weight 20, sum 20, one process
        memcpy(&slice, queue(0) + kQrTimeslice, 4);
        vrezQueueTableAssign(0, channel(1, 8, 0, 4), 1);  // weight 0: sum 0 for its process
        memcpy(&zero, queue(1) + kQrTimeslice, 4);
        vrezQueueRowIdle(gh::va(kChannels), 0);
        vrezQueueRowIdle(gh::va(kChannels + 0x100), 1);
        for (uint32_t t = 0; t < kQueueAgeStart; ++t) vrezSchedulerAge();
        aged_out = queue(0)[kQrQueue] == kNoIndex;
        kept_priority0 = queue(1)[kQrQueue] != kNoIndex;
    });
    EXPECT_EQ(slice, 20u * ((10u * 2u * 32000u) / 64000u) * 8u / 20u);
    EXPECT_EQ(zero, 0u);
    EXPECT_TRUE(aged_out);
    EXPECT_TRUE(kept_priority0) << "priority-0 queues never age";
}

TEST_F(Scheduler, ContextSwitchDecision) {
    auto counters = [](uint16_t p0, uint16_t p1, uint16_t p2, uint16_t p3) {
        return uint64_t(p0) | uint64_t(p1) << 16 | uint64_t(p2) << 32 | uint64_t(p3) << 48;
    };
    struct {
        uint32_t dm;
        uint64_t in_flight;
        uint32_t running;
        bool waiting;
        uint32_t expected;
    } cases[] = {
        {0, counters(0, 1, 1, 0), 2, false, 1},  // higher priority in flight
        {0, counters(0, 0, 2, 0), 2, true, 1},   // round robin within the priority
        {0, counters(0, 0, 1, 0), 2, false, 0},  // nothing else waiting
        {1, counters(3, 0, 1, 0), 2, false, 0},  // the pixel master ignores priority 0
        {2, counters(3, 0, 1, 0), 2, false, 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(VrezASchedulerContextSwitchRequired(c.dm, c.in_flight, c.running, c.waiting), c.expected)
            << c.dm << " " << std::hex << c.in_flight;
}

TEST_F(Scheduler, ArbiterSharesAddUpTo32) {
    vrez_arbiter_input busy{{true, true, true, false, false}, {1, 1ull << 16, 1, 0, 0}, {{100}, {0, 50}, {200}}};
    vrez_arbiter_input one{{false, false, true, false, false}, {0, 0, 1, 0, 0}, {}};
    vrez_arbiter_input close{{true, true, true, true, true}, {1, 1, 1, 1, 1}, {{0}, {3}, {5}, {7}, {639}}};
    for (const vrez_arbiter_input* in : {&busy, &one, &close}) {
        vrez_arbiter_result r = vrezArbiterCompute(*in);
        uint32_t sum = 0;
        for (uint32_t s : r.share) sum += s;
        EXPECT_EQ(sum, kArbiterShares);
        EXPECT_EQ(r.weight[r.winner], 640u);
    }
    EXPECT_EQ(vrezArbiterCompute(busy).winner, 0u);  // priority 0 with usage 100 beats 200
    EXPECT_EQ(vrezArbiterCompute(one).winner, 2u);
}

}  // namespace
