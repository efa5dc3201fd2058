// Command-path helpers: end timestamps and their window, address-range
// slots (reuse, overlap, all sixteen taken) and the completion counters.
#include "grafel_fixture.h"
#include "graphics/host/host_window.h"
#include "graphics/core/state.h"
#include "graphics/hw/command_path.h"

namespace {

using namespace grafel_test;

class CommandPath : public PartFixture {};

TEST_F(CommandPath, EndTimestampsKeepTheSpanAndWriteOnlyInsideTheWindow) {
    board.gpu().set64(0x1060, 0xFF00000000001000ull);  // time bits only: 0x1000
    board.gpu().set64(0x1068, 0x1800);
    static uint64_t span[2], outside;
    static uint64_t* host_first;
    run_fw([] {
        vrez_host.timestamp_window = gh::va(0x300000);
        uint64_t* inside = vrezHostRecord<uint64_t>(gh::va(0x300000), 2);
        uint64_t* pair[2] = {&span[0], &span[1]};
        uint64_t* ns[2] = {inside, &outside};
        VrezHALCommandBufferTimestampEnd(0, 1, 0, pair, ns);
        host_first = ns[0];
        uint64_t* none[2] = {&span[0], &span[1]};
        VrezHALCommandBufferTimestampEnd(0, 3, 0, none, nullptr);  // no such data master
    });
    EXPECT_EQ(span[0], 0x1000u);
    EXPECT_EQ(span[1], 0x1800u);
    EXPECT_EQ(read64(0x300000), 0x1000ull * 125 / 3);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(host_first, nullptr);
}

// The data master's trace code carries the argument, the slot and both
// times (the host's offset added).
TEST_F(CommandPath, EndTimestampsTraceTheirArgumentSlotAndTimes) {
    board.gpu().set64(0x1070, 0x2000);
    board.gpu().set64(0x1078, 0x2400);
    run_fw([] {
        vrez_host.trace_mask |= 0x2;
        vrez_host.time_offset = 0x10;
        VrezHALCommandBufferTimestampEnd(9, 2, 1, nullptr, nullptr);
    });
    std::vector<std::string> trace = gh::read_trace(dram());
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "gfx trace 44 (channel 1): 0x0 0x9 0x1 0x2010 0x2410");
}

TEST_F(CommandPath, RangeSlotsReuseRefuseOverlapAndRunOut) {
    static uint16_t in_use[3];
    static uint32_t references;
    run_fw([] {
        vrezRangeSlotsReset();
        vrez_range a{0x100000, 0x1000, 1, 0, 0};
        vrezRangeSlotsAcquire(&a, 1, 0, 0, 7);
        vrez_range inside{0x100800, 0x100, 1, 0, 0};
        vrezRangeSlotsAcquire(&inside, 1, 0, 1, 7);  // contained, same id: reused
        references = vrezRangeSlots[0].references;
        vrez_range overlap{0x100800, 0x1000, 1, 0, 0};
        vrezRangeSlotsAcquire(&overlap, 1, 0, 2, 7);  // overlaps only: no slot
        in_use[0] = vrezRangeInUse;
        vrez_range many[16];
        for (uint32_t i = 0; i < 16; ++i) many[i] = {0x1000000ull * (i + 1), 0x1000, 2, 0, 0};
        vrezRangeSlotsAcquire(many, 16, 1, 0, 9);  // 15 free slots left
        in_use[1] = vrezRangeInUse;
        vrezRangeSlotsRelease(nullptr, 0, 0, false);
        vrezRangeSlotsRelease(nullptr, 0, 1, false);
        in_use[2] = vrezRangeInUse;
    });
    EXPECT_EQ(references, 2u);
    EXPECT_EQ(in_use[0], 0x1);
    EXPECT_EQ(in_use[1], 0xFFFF);
    EXPECT_EQ(in_use[2], 0xFFFE);
    EXPECT_EQ(board.gpu().get64(0x17048), 0u);  // the freed slot's second register cleared
}

TEST_F(CommandPath, CompletionCounterSignalsEveryClusterWhenDone) {
    run_fw([] {
        vrez.gpu_clusters = 2;
        vrezCompletionCounters[5] = {2, 0};
        uint64_t mask[4] = {1u << 5, 0, 0, 0};
        vrezRangeSlotsRelease(mask, 0, 0, true);
        vrezRangeSlotsRelease(mask, 0, 0, true);
    });
    for (uint64_t cluster : {0ull, 0x1000000ull})
        for (uint64_t sub = 0; sub < 4; ++sub)
            EXPECT_EQ(board.gpu().get32(cluster + 0xD3FFC + 20 + sub * 0xC0000), 1u) << cluster << " " << sub;
}

}  // namespace

namespace {

using namespace grafel_test;

// The busy counter is read through the calling thread's window; deltas
// add to the host's counter, a counter that went backwards counts whole.
TEST_F(CommandPath, BusySnapshotAddsDeltasToTheHostCounter) {
    static uint64_t accumulated;
    board.gpu().set64(0x1180, 100);  // data master 1's busy counter (the window reads it)
    run_fw([this] {
        vrezSlotAccounting[1][0].host_counter = gh::va(0x300000);
        vrezSlotBusySnapshot(1, 1);
        board.gpu().set64(0x1180, 150);
        vrezSlotBusySnapshot(1, 1);
        board.gpu().set64(0x1180, 30);  // restarted
        vrezSlotBusySnapshot(1, 1);
        accumulated = vrezSlotAccounting[1][0].accumulated;
    });
    EXPECT_EQ(accumulated, 180u);
    EXPECT_EQ(read64(0x300000), 180u);
}

}  // namespace
