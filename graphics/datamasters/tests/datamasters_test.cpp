// The data masters' callbacks: a command counted in flight and its
// completion record listed at submit, counted off and its stamps written
// at retire; the completion list's order; the power gate; the underflow
// stop.
#include <algorithm>
#include <string>
#include <vector>

#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/host/host_layout.h"
#include "graphics/hw/command_path.h"
#include "graphics/sched/sched.h"
#include "sim/core/cpu.h"
#include "sim/host/grafel_work.h"

namespace {

using namespace grafel_test;
namespace vl = vrez_layout;

constexpr uint32_t kCompute = 2;
constexpr uint64_t kComputeLane = gh::kRuntime + vl::kLaneCompute;

class DataMasters : public PartFixture {
protected:
    // The compute command of the host model's work, taken in.
    void take_compute() {
        vrezChannelsReset();
        vrezDataMasterCallbacksInstall();
        gh::lay_kick_rings(dram());
        gh::lay_work(dram(), kCompute);
        gh::write32(dram(), gh::channel(kCompute) + 36, 1);
        vrezChannelIntake(gh::va(gh::channel(kCompute)), gh::kWorkRow[kCompute], kCompute);
    }
    void finish_compute() {
        uint32_t slot = 0;
        if (vrezSelectNextCommand(kCompute, &slot)) vrezRetireCommand(kCompute, slot, 0);
        vrezRetirePass(kCompute, 0);
    }
    uint32_t in_flight() { return word(gh::kRuntime + vl::kInFlight + 4 * kCompute); }
    // The host's compute slot table (first region 0x180).
    static constexpr uint64_t kComputeTable = 0x580000;
    void give_compute_table() {
        for (uint32_t o = 0; o < 208; o += 4) gh::write32(dram(), kComputeTable + o, 0);
        gh::write64(dram(), gh::kRuntime + 0x180, gh::va(kComputeTable));
    }
};

TEST_F(DataMasters, ACommandIsCountedAtSubmitAndRetiresWithItsCompletionStamp) {
    uint32_t counted = 0, lane = 0, listed = 0, events_before = 0;
    run_fw([&] {
        take_compute();
        counted = in_flight();
        lane = word(kComputeLane);
        listed = word(gh::completion(kCompute) + kCrOnList);
        events_before = word(gh::kEventControl + 16);
        finish_compute();
    });
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(lane, 1u) << "priority 0's lane of sub-queue 0";
    EXPECT_EQ(listed, 1u);
    EXPECT_EQ(in_flight(), 0u);
    EXPECT_EQ(word(kComputeLane), 0u);
    EXPECT_EQ(word(gh::channel(kCompute) + kChanInFlight), 0u);
    EXPECT_EQ(word(gh::completion(kCompute) + kCrRetired), 1u);
    EXPECT_EQ(word(gh::completion(kCompute) + kCrOnList), 0u) << "all its commands retired: off the list";
    EXPECT_EQ(word(gh::completion_stamp(kCompute)), gh::kCompletionStampValue[kCompute]);
    EXPECT_EQ(word(gh::channel(kCompute) + kChanCompleted), 1u);
    ASSERT_EQ(word(gh::kEventControl + 16), events_before + 1);
    uint64_t e = gh::kEventEntries + 56ull * events_before;
    EXPECT_EQ(word(e), 1u);
    EXPECT_EQ(read64(e + 4), 1ull << gh::kStampSlot[kCompute]);
}

TEST_F(DataMasters, RetiringMoreThanTheLaneHoldsStops) {
    std::string halt = run_fw_halting([&] {
        take_compute();
        gh::write32(dram(), kComputeLane, 0);
        finish_compute();
    });
    EXPECT_NE(halt.find("Underflow of perpriority_inflight_commands[0] = 0x0 num_commands 0x1"), std::string::npos)
        << halt;
}

TEST_F(DataMasters, NoSubmitWhileRecoveryStateIsSet) {
    uint32_t counted = 1, listed = 1;
    run_fw([&] {
        gh::write32(dram(), gh::kRecovery, 1);
        take_compute();
        counted = in_flight();
        listed = word(gh::completion(kCompute) + kCrOnList);
    });
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(listed, 0u);
}

TEST_F(DataMasters, TheCompletionListKeepsOrderAcrossTheWrapAndTakesARecordOnce) {
    struct Case {
        std::vector<uint32_t> inserted, listed;
    };
    const Case cases[] = {
        {{0xfffffffe, 1, 0xffffffff}, {0xfffffffe, 0xffffffff, 1}},
        {{0xffffffff, 0}, {0xffffffff, 0}},
        {{7, 3, 5}, {3, 5, 7}},
    };
    std::vector<std::vector<uint32_t>> listed(std::size(cases));
    run_fw([&] {
        for (size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[k];
            const uint64_t head = 0x500000 + 0x10000 * k, records = head + 0x1000;
            gh::write64(dram(), head, 0);
            gh::write64(dram(), head + 8, gh::va(head));
            for (size_t i = 0; i < c.inserted.size(); ++i) {
                uint64_t r = records + 0x100 * i;
                for (uint32_t o = 0; o < kCompletionRecordBytes; o += 4) gh::write32(dram(), r + o, 0);
                gh::write32(dram(), r, c.inserted[i]);
                vrezPendingListInsert(gh::va(head), gh::va(r));
                vrezPendingListInsert(gh::va(head), gh::va(r));  // already listed: nothing
            }
            uint64_t at = read64(head);
            for (size_t n = 0; at && n < 8; ++n) {
                uint64_t off = at - gh::va(0);
                listed[k].push_back(word(off));
                at = read64(off + kCrNext);
            }
        }
    });
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(listed[k], cases[k].listed) << "case " << k;
}

TEST_F(DataMasters, ARetiredComputeCommandIsCountedInTheHostsSlotTable) {
    run_fw([&] {
        give_compute_table();
        take_compute();
        finish_compute();
    });
    EXPECT_EQ(word(kComputeTable + 148), 1u) << "compute's retired count, byte 148 of its table";
}

// The retire pass frees the preempted rows of the highest priority still in
// flight once only the channel's own priorities are left, and no others:
// that priority is the lane's, not the channel's.
TEST_F(DataMasters, RetiringToTheChannelsOwnPrioritiesFreesTheRowsOfTheHighestOnly) {
    struct Case {
        const char* name;
        uint32_t channel_priority;
        uint64_t channel_mask, lanes_before;  // four u16 lanes, the retiring command counted
        uint32_t freed_priority, kept_priority;
    };
    const Case kCases[] = {
        {"one more of the channel's priority 0", 0, 0xffff, 2, 0, 2},
        {"priority 1 left of a priority-2 channel's lanes 1 and 2", 2, 0xffffffff0000ull, 1ull << 16 | 1ull << 32, 1,
         2},
    };
    constexpr uint32_t kFreedRow = 100, kKeptRow = 40;  // the upper and the lower mask word
    uint64_t masks[2][2] = {};
    run_fw([&] {
        for (size_t k = 0; k < std::size(kCases); ++k) {
            const Case& c = kCases[k];
            vrezChannelsReset();
            vrezDataMasterCallbacksInstall();
            gh::lay_kick_rings(dram());
            gh::lay_work(dram(), kCompute);
            gh::write32(dram(), gh::channel(kCompute) + 40, c.channel_priority);
            gh::write64(dram(), gh::channel(kCompute) + 48, c.channel_mask);
            gh::write64(dram(), kComputeLane, 0);  // nothing in flight yet
            gh::write32(dram(), gh::channel(kCompute) + 36, 1);
            vrezChannelIntake(gh::va(gh::channel(kCompute)), gh::kWorkRow[kCompute], kCompute);
            gh::write64(dram(), kComputeLane, c.lanes_before);
            for (uint32_t row : {kFreedRow, kKeptRow})
                if (!vrezChannelBind(row, gh::va(gh::channel(kCompute)), kCompute)) return;
            vrez_ch.rows[kFreedRow].priority = c.freed_priority;
            vrez_ch.rows[kKeptRow].priority = c.kept_priority;
            vrezPreemptRowsAdd(1ull << kKeptRow, 1ull << (kFreedRow - 64));
            uint32_t slot = 0;
            if (vrezSelectNextCommand(kCompute, &slot)) vrezRetireCommand(kCompute, slot, 0);
            vrezRetirePass(kCompute, c.channel_priority);
            masks[k][0] = read64(gh::kRuntime + vl::kExclusionMasks);
            masks[k][1] = read64(gh::kRuntime + vl::kExclusionMasks + 8);
            vrezPreemptRowsClear();
        }
    });
    for (size_t k = 0; k < std::size(kCases); ++k) {
        SCOPED_TRACE(kCases[k].name);
        EXPECT_EQ(masks[k][1], 0u) << "the row of the highest priority left freed";
        EXPECT_EQ(masks[k][0], 1ull << kKeptRow) << "the other row still preempted";
    }
}

// Compute's retire adds half of each slot's busy delta to the arbitration
// group of that slot, at the group's current priority.
TEST_F(DataMasters, ComputeRetireAddsHalfOfEachSlotsBusyDeltaToItsGroup) {
    uint32_t usage[3] = {}, left[3] = {};
    run_fw([&] {
        take_compute();
        memset(&vrez_arb, 0, sizeof vrez_arb);
        vrez_arb.priority[3] = 1;
        for (uint32_t s = 0; s < 3; ++s) vrezSlotAccounting[2][s].accumulated = 100 * (s + 1);
        finish_compute();
        usage[0] = vrez_arb.usage[2][0];
        usage[1] = vrez_arb.usage[3][1];
        usage[2] = vrez_arb.usage[4][0];
        for (uint32_t s = 0; s < 3; ++s) left[s] = uint32_t(vrezSlotAccounting[2][s].accumulated);
    });
    // The slot's own run adds its busy time to slot 0's delta.
    EXPECT_GE(usage[0], 50u);
    EXPECT_EQ(usage[1], 100u);
    EXPECT_EQ(usage[2], 150u);
    EXPECT_EQ(left[0] + left[1] + left[2], 0u) << "the deltas are taken";
}

// A cluster that reports a context's event: each data master's retire
// acknowledges it (the vertex side once a finished command, the others in
// each of the three phases, the stamp writer once more) and the stamp
// event names the context.
TEST_F(DataMasters, EachDataMastersRetireTakesTheClustersContextEvents) {
    constexpr uint32_t kContext = 5;
    struct Case {
        uint32_t dm, acknowledges;
    };
    constexpr Case kCases[] = {{0, 2}, {2, 4}};
    uint32_t pairs[2] = {}, context[2] = {}, acks[2] = {};
    board.gpu().set32(0x17638, 1 | kContext << 17);
    run_fw([&] {
        vrez.gpu_clusters = 1;
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t dm = kCases[k].dm;
            vrezChannelsReset();
            vrezDataMasterCallbacksInstall();
            gh::lay_kick_rings(dram());
            gh::lay_work(dram(), dm);
            gh::write32(dram(), gh::channel(dm) + 36, 1);
            vrezChannelIntake(gh::va(gh::channel(dm)), gh::kWorkRow[dm], dm);
            uint32_t before = word(gh::kEventControl + 16);
            uint32_t slot = 0;
            board.gpu().log_writes(true);
            if (vrezSelectNextCommand(dm, &slot)) vrezRetireCommand(dm, slot, 0);
            vrezRetirePass(dm, 0);
            for (const auto& w : board.gpu().write_log()) acks[k] += w.offset == 0x17608 && w.value == 3;
            board.gpu().log_writes(false);
            if (word(gh::kEventControl + 16) != before + 1) continue;
            uint64_t e = gh::kEventEntries + 56ull * before;
            pairs[k] = word(e + 20) & 0xffff;
            context[k] = word(e + 22) & 0xff;
        }
    });
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(kCases[k].dm);
        EXPECT_EQ(acks[k], kCases[k].acknowledges);
        EXPECT_EQ(pairs[k], 1u) << "one context pair";
        EXPECT_EQ(context[k], kContext);
    }
}

// A channel with nothing left in flight and no busy mark is cleaned and
// invalidated out of the data cache (all 160 bytes of its record) by the
// retire pass, so the host's next rewrite of it is read afresh.
TEST_F(DataMasters, AnIdleChannelsRecordLeavesTheCacheAtItsRetire) {
    uint64_t record = 0;
    std::vector<uint64_t> cleaned;
    run_fw([&] {
        take_compute();
        record = reinterpret_cast<uintptr_t>(vrezHostPtr(gh::va(gh::channel(kCompute)), kChanFullBytes));
        h.soc().cpu(0).maintenance.clear();
        finish_compute();
        for (const sim::MaintenanceOp& op : h.soc().cpu(0).maintenance)
            if (op.kind == sim::MaintenanceOp::DcCivac) cleaned.push_back(op.operand);
    });
    ASSERT_NE(record, 0u);
    EXPECT_EQ(word(gh::channel(kCompute) + kChanInFlight), 0u);
    for (uint64_t line = record & ~63ull; line < record + kChanFullBytes; line += 64)
        EXPECT_NE(std::find(cleaned.begin(), cleaned.end(), line), cleaned.end()) << "line 0x" << std::hex << line;
}

// A pixel retire adds a fifth of its three slots' busy deltas to the pixel
// group's usage at the group's current priority.
TEST_F(DataMasters, PixelRetireAddsAFifthOfItsSlotsBusyDeltasToThePixelGroup) {
    constexpr uint32_t kPixel = 1;
    constexpr uint32_t kBusyRead = 1000;  // every busy counter read through the thread's window
    uint32_t usage = 0, others = 0, left = 0;
    board.gpu().hold(0x40E8, kBusyRead);
    run_fw([&] {
        vrezChannelsReset();
        vrezDataMasterCallbacksInstall();
        gh::lay_kick_rings(dram());
        gh::lay_work(dram(), kPixel);
        gh::write32(dram(), gh::channel(kPixel) + 36, 2);  // the wait entry, then the render
        vrezChannelIntake(gh::va(gh::channel(kPixel)), gh::kWorkRow[kPixel], kPixel);
        memset(&vrez_arb, 0, sizeof vrez_arb);
        vrez_arb.priority[1] = 3;
        for (uint32_t s = 0; s < 3; ++s) vrezSlotAccounting[1][s].accumulated = 100 * (s + 1);
        uint32_t slot = 0;
        if (vrezSelectNextCommand(kPixel, &slot)) vrezRetireCommand(kPixel, slot, 0);
        vrezRetirePass(kPixel, 0);
        usage = vrez_arb.usage[1][3];
        for (uint32_t p = 0; p < 3; ++p) others += vrez_arb.usage[1][p];
        for (uint32_t s = 0; s < 3; ++s) left += uint32_t(vrezSlotAccounting[1][s].accumulated);
    });
    EXPECT_EQ(word(gh::completion(kPixel) + kCrRetired), 1u) << "the render retired";
    EXPECT_EQ(usage, (100u + 200u + 300u + 3 * kBusyRead) / 5) << "the deltas and the three slots' last reads";
    EXPECT_EQ(others, 0u);
    EXPECT_EQ(left, 0u) << "the deltas are taken";
}

// The host reads a full render's page record and control stream again after
// its retire: both leave the data cache with the command.
TEST_F(DataMasters, AFullRendersRetireCleansItsPageRecordAndStreamOutOfTheCache) {
    constexpr uint32_t kPixel = 1;
    uint64_t pages = 0, stream = 0;
    std::vector<uint64_t> cleaned;
    run_fw([&] {
        vrezChannelsReset();
        vrezDataMasterCallbacksInstall();
        gh::lay_kick_rings(dram());
        gh::lay_work(dram(), kPixel);
        gh::write32(dram(), gh::channel(kPixel) + 36, 2);
        vrezChannelIntake(gh::va(gh::channel(kPixel)), gh::kWorkRow[kPixel], kPixel);
        pages = reinterpret_cast<uintptr_t>(vrezHostPtr(gh::va(gh::kPageRecord), 48));
        stream = reinterpret_cast<uintptr_t>(vrezHostPtr(gh::va(gh::stream(kPixel)), 0x200));
        uint32_t slot = 0;
        if (vrezSelectNextCommand(kPixel, &slot)) vrezRetireCommand(kPixel, slot, 0);
        h.soc().cpu(0).maintenance.clear();
        vrezRetirePass(kPixel, 0);
        for (const sim::MaintenanceOp& op : h.soc().cpu(0).maintenance)
            if (op.kind == sim::MaintenanceOp::DcCivac) cleaned.push_back(op.operand);
    });
    ASSERT_NE(pages, 0u);
    ASSERT_NE(stream, 0u);
    auto has = [&](uint64_t line) { return std::find(cleaned.begin(), cleaned.end(), line) != cleaned.end(); };
    // The page record's line is cleaned when read (a partial line) and again
    // once its totals are written, so the host sees them.
    EXPECT_GE(std::count(cleaned.begin(), cleaned.end(), pages & ~63ull), 2) << "the page record";
    for (uint64_t line = stream & ~63ull; line < stream + 0x200; line += 64)
        EXPECT_TRUE(has(line)) << "stream line 0x" << std::hex << line;
}

}  // namespace
