// The statistics and event rings in host memory: record layouts, the
// doorbell heuristic, a full ring; idle accounting windows.
#include "grafel_fixture.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/stats/stats.h"
#include "graphics/stats/utilization.h"
#include "ziv/thread.h"

namespace {

using namespace grafel_test;

class Rings : public PartFixture {
protected:
    uint32_t entry32(uint64_t ring, uint32_t bytes, uint32_t n, uint32_t at) {
        return word(ring + uint64_t(bytes) * n + at);
    }
    size_t doorbells() const { return host.received.size(); }
};

// Sleep and nap records: the state at 12, the time at 4; the host model
// finds nothing outside the layout.
TEST_F(Rings, StatsRecordTwelveHoldsTheStateAtTwelveAndTheTimeAtFour) {
    run_fw([] { vrezStatsAdd(12, 16, 0x123456789ull); });
    EXPECT_EQ(word(gh::kStatsEntries + 12), 16u);
    EXPECT_EQ(read64(gh::kStatsEntries + 4), 0x123456789ull);
    std::vector<std::string> lines = gh::read_stats(dram());
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "gfx stats 12 (sleep and nap): state 16 at 4886718345");
}

TEST_F(Rings, StatsRecordElevenHoldsItsFifthValueAfterItsSixth) {
    run_fw([] { vrezStatsAdd(11, 1, 2, 3, 4, 5, 6, 0x700000007ull, 0x800000008ull); });
    EXPECT_EQ(word(gh::kStatsControl + 16), 1u);
    const uint64_t e = gh::kStatsEntries;
    EXPECT_EQ(word(e), 11u);
    EXPECT_EQ(read64(e + 4), 0x700000007ull);
    EXPECT_EQ(read64(e + 12), 0x800000008ull);
    EXPECT_EQ(word(e + 20), 1u);
    EXPECT_EQ(word(e + 32), 4u);
    EXPECT_EQ(word(e + 36), 6u);
    EXPECT_EQ(word(e + 40), 5u);
}

// With plenty of room no doorbell; with fewer than 64 free entries one per
// value of the host's read index; a full ring drops after its retries and
// warns once.
TEST_F(Rings, StatsDoorbellOnlyWhenTheHostFallsBehind) {
    static size_t after_first, after_filling;
    static uint32_t last_notified;
    run_fw([this] {
        vrezStatsAdd(5, 1);
        last_notified = vrezStatsLastNotified;
        after_first = doorbells();
        for (int i = 0; i < 254; ++i) vrezStatsAdd(5, i);
        after_filling = doorbells();
        vrezStatsAdd(5, 99);  // full: dropped
        vrezStatsAdd(5, 98);
    });
    EXPECT_EQ(after_first, 0u);
    EXPECT_EQ(last_notified, 256u);
    EXPECT_EQ(after_filling, 1u);  // the read index never moved: one doorbell
    EXPECT_EQ(word(gh::kStatsControl + 16), 255u);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARNING: Waiting for space to add statistics!"), std::string::npos);
}

// The first doorbell comes with the record that leaves fewer than 64
// entries free: the 193rd on a ring the host has not read.
TEST_F(Rings, TheFirstStatsDoorbellComesWhenFewerThan64EntriesAreFree) {
    static uint32_t first = 0;
    run_fw([this] {
        for (uint32_t k = 1; k <= 250 && !first; ++k) {
            vrezStatsAdd(5, k);
            if (doorbells()) first = k;
        }
    });
    EXPECT_EQ(first, 193u);
}

// The host model's decoders can fail: a byte outside a record's layout,
// or a field out of its range, gives a FAILED line; the record as laid
// out gives none.
TEST(HostModelRecords, AFieldOutsideTheLayoutFails) {
    struct Case {
        const char* what;
        uint32_t kind, at, value;
        bool fails;
    };
    const Case cases[] = {
        {"render attention as laid out", 8, 16, 0x1234, false},
        {"render attention, a byte past its value", 8, 20, 1, true},
        {"recovery report, a byte past the command", 4, 16, 1, true},
        {"recovery report, command 128", 4, 12, 128, true},
        {"render attention, stamp slot 200", 8, 12, 200, true},
    };
    for (const Case& c : cases) {
        uint8_t e[gh::kEventBytes] = {};
        memcpy(e, &c.kind, 4);
        if (c.kind == 8) e[8] = 1;
        memcpy(e + c.at, &c.value, 4);
        gh::HostView view;
        gh::Decoded d = gh::decode_event(e, view);
        EXPECT_EQ(!d.failures.empty(), c.fails) << c.what << ": " << ::testing::PrintToString(d.failures);
    }
    uint8_t t[gh::kTraceBytes] = {5};
    t[52] = 1;  // the unused four bytes
    gh::HostView view;
    EXPECT_FALSE(gh::decode_trace(t, view).failures.empty());
}

// The host model's check of a recovery list: a failing command listed
// once, not in flight and on its slot, fails.
TEST_F(Rings, TheHostModelRefusesARecoveryListThatNamesTheCommandOnce) {
    run_fw([] {});
    const uint32_t guilty_slot_entry = 1u | 2u | 4u | 7u << 3;
    gh::write32(dram(), gh::kSecond + 0xAC64, guilty_slot_entry);
    gh::write32(dram(), gh::kSecond + 0xAC68, 0x7777);
    gh::write32(dram(), gh::kSecond + 0xB4E4 + 4, 1);
    gh::write32(dram(), gh::kSecond + 0xB4E4 + 12, 0x46);
    gh::HostView view;
    view.report = true;
    view.report_failing = 7;
    view.stats_process = 0x46;
    std::vector<std::string> lines = gh::read_affected(dram(), view, [](uint32_t) { return 0x46u; });
    bool once = false;
    for (const std::string& l : lines) once |= l.find("listed 1 times, not twice: FAILED") != std::string::npos;
    EXPECT_TRUE(once) << ::testing::PrintToString(lines);
}

TEST_F(Rings, FullEventRingDropsAndCountsTheRecord) {
    static uint32_t dropped;
    static bool last;
    run_fw([] {
        uint8_t record[56] = {8};
        for (int i = 0; i < 255; ++i) vrezEventRingAppend(record);
        last = vrezEventRingAppend(record);
        dropped = vrezEventsDropped;
    });
    EXPECT_FALSE(last);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(word(gh::kEventControl + 16), 255u);
    EXPECT_EQ(host.received.size(), 255u);  // one doorbell per append
}

// Busy percentages: all idle reports 0, work through the window 100; the
// all-three accumulator closes once any data master
// has work.
TEST_F(Rings, UtilisationWindows) {
    static uint32_t first[4], second[4];
    run_fw([] {
        vrezUtilizationInit(vrezRuntimePointer(vrez_layout::kUtilization, sizeof(vrez_layout::UtilizationBlock)));
        ZIV_scheduler_pause(100);
        vrezStatsPostUtilization();
        for (int i = 0; i < 4; ++i) first[i] = vrezIdle[i].busy_percent;
        *vrezRuntimeField<uint32_t>(vrez_layout::kInFlight + 4) = 1;
        vrezUtilizationIdleEnd(1);
        ZIV_scheduler_pause(100);
        vrezStatsPostUtilization();
        for (int i = 0; i < 4; ++i) second[i] = vrezIdle[i].busy_percent;
    });
    EXPECT_EQ(std::vector<uint32_t>(first, first + 4), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(second, second + 4), (std::vector<uint32_t>{0, 100, 0, 100}));
    EXPECT_EQ(word(gh::kStatsEntries + 48 + 16), 100u);  // record 4 of the second window: pixel busy
    EXPECT_EQ(word(gh::kUtilization), 1u);
}

// A data master's idle period opens with the unchanged counts of its
// queues' progress records cleared (pixel: the words after the hang states
// at 296 and 320 of its table); another data master's stay.
TEST_F(Rings, IdleStartClearsTheUnchangedCountsOfItsProgressRecords) {
    constexpr uint64_t kPixelTable = 0x1100000, kComputeTable = 0x1100200;
    run_fw([this] {
        gh::write64(dram(), gh::kRuntime + 0x178, gh::va(kPixelTable));
        gh::write64(dram(), gh::kRuntime + 0x180, gh::va(kComputeTable));
        for (uint64_t at : {300, 324}) gh::write32(dram(), kPixelTable + at, 9);
        gh::write32(dram(), kComputeTable + 156, 9);
        vrezUtilizationInit(vrezRuntimePointer(vrez_layout::kUtilization, sizeof(vrez_layout::UtilizationBlock)));
        vrezUtilizationIdleEnd(1);
        vrezUtilizationIdleStart(1);
    });
    EXPECT_EQ(word(kPixelTable + 300), 0u);
    EXPECT_EQ(word(kPixelTable + 324), 0u);
    EXPECT_EQ(word(kComputeTable + 156), 9u);
}

}  // namespace

namespace {

using namespace grafel_test;

// A restart with a valid block continues the host's window: the
// accumulators come from the block, not from now.
TEST_F(Rings, ValidBlockContinuesTheHostsWindow) {
    static uint64_t window_start, total;
    run_fw([] {
        auto* block = static_cast<vrez_layout::UtilizationBlock*>(
            vrezRuntimePointer(vrez_layout::kUtilization, sizeof(vrez_layout::UtilizationBlock)));
        block->valid = 1;
        block->accumulator[1] = {77, 5, 3, 0, 40};
        vrezUtilizationInit(block);
        window_start = vrezIdle[1].window_start;
        total = vrezIdle[1].total;
    });
    EXPECT_EQ(window_start, 3u);
    EXPECT_EQ(total, 77u);
}

}  // namespace
