// Perf-driver kinds against the counter-block model: the shared
// operations, each kind's derived values and programming, the latency
// model of the memory-controller clock.
#include <gtest/gtest.h>

#include <vector>

#include "powermgmt/config/perf_chip.h"
#include "powermgmt/perf/perf_kinds.h"
#include "sim/devices/zura/perf_counter_block.h"
#include "testing/harness.h"
#include "ziv/thread.h"

namespace {

// Places driver records over a simulated counter block, runs operations on a kernel thread and
// then checks the outcomes. op() appends one result per call and the assertions pick results by
// position, so a call inserted in a body shifts the later indexes. Records are static or global
// because the bodies cannot capture, and each test assigns them before use. Offsets given to the
// block count from its base, as do those given to window().
constexpr uint64_t B = kPerfBlockBase;

// Gives an uninitialised driver with no counter table, zero register offsets and no sub-devices;
// tests fill in what their kind needs. Scale 0 means the default divisor, so tests that want the
// raw count pass -1.
pm_perf_driver window(const ziv_method_t* methods, uint32_t offset, int32_t scale = 0) {
    return pm_perf_driver{{methods, {B + offset, 0x1000, 0}}, 0, nullptr, 0, scale, {}, {}, 0};
}

struct Result {
    uint32_t status;
    uint64_t value;
};
std::vector<Result> g_results;

void op(void* driver, uint32_t operation, uint64_t argument = 0) {
    // Preset to all ones so that an operation that writes no value cannot pass for a reading of
    // zero.
    uint64_t out = ~0ull;
    // The cast from void* relies on each kind's record beginning with its _ziv_device.
    uint32_t st = pm_perf_op(static_cast<_ziv_device*>(driver), operation, argument, &out);
    g_results.push_back({st, out});
}

class PerfTest : public ::testing::Test {
protected:
    PerfTest() : block(h.soc().clock(), kPerfBlockBytes) { block.attach(h.soc().bus(), kPerfBlockBase); }
    void SetUp() override { g_results.clear(); }
    void run(void (*body)()) {
        h.run_as_thread(body);
        // A fatal assertion in a helper leaves only the helper, so the test carries on after a
        // halt; at() below then throws for a result that was never recorded.
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    uint32_t status(size_t i) const { return g_results.at(i).status; }
    uint64_t value(size_t i) const { return g_results.at(i).value; }

    // Must stay ahead of block: members are built in declaration order, and the block takes its
    // clock from the harness.
    ziv_test::KernelHarness h;
    sim::PerfCounterBlock block;
};

const uint64_t kCounters[] = {11, 22, 33};

TEST_F(PerfTest, SharedOperationsOfEveryKind) {
    static pm_perf_driver plain, scaled;
    static pm_perf_summing summing;
    static pm_perf_offset_table table;
    static pm_perf_mcc mcc;
    static pm_perf_accumulating accum;
    plain = window(pm_perf_plain_methods, 0);
    plain.counters = kCounters;
    plain.counter_count = 3;
    scaled = window(pm_perf_scaled_methods, 0);
    summing = {window(pm_perf_summing_methods, 0), 1, 0};
    table = {window(pm_perf_offset_table_methods, 0), {}};
    mcc = {window(pm_perf_mcc_methods, kPerfMcc), 0, {}};
    accum = {window(pm_perf_accumulating_methods, 0), {}};
    run([] {
        void* all[] = {&plain, &scaled, &summing, &table, &mcc, &accum};
        // Runs before initialisation, which shows that unlisted operations get the same answer on
        // a driver that is not set up.
        for (void* d : all)
            for (uint32_t o : {0u, 6u, 7u, 11u, 0xFFFFu}) op(d, o);
        for (void* d : all) op(d, PM_OP_INIT);
        for (void* d : all)
            for (uint32_t o : {2u, 3u}) op(d, o);
        op(&plain, PM_OP_COUNTER, 2);
        op(&plain, PM_OP_COUNTER, 3);
        op(&plain, PM_OP_DERIVED, 0);
        op(nullptr, PM_OP_INIT);
    });
    size_t i = 0;
    // Six drivers times five unlisted operations make 30 results; the next loop covers 6
    // initialisations and 12 calls of operations 2 and 3.
    for (; i < 30; ++i) EXPECT_EQ(status(i), 0x80000003u) << i;
    for (; i < 36 + 12; ++i) EXPECT_EQ(status(i), 0u) << i;
    EXPECT_EQ(status(i), 0u);
    EXPECT_EQ(value(i++), 33u);
    EXPECT_EQ(status(i++), 0x80000001u) << "past the counter table";
    EXPECT_EQ(status(i++), 0x80000003u) << "plain offers no derived value";
    EXPECT_EQ(status(i++), 0x80000001u) << "null device";
}

TEST_F(PerfTest, ScaledRegisterDividesOrMultiplies) {
    static pm_perf_driver d[3];
    d[0] = window(pm_perf_scaled_methods, 0, 0);
    d[1] = window(pm_perf_scaled_methods, 0, 1000);
    d[2] = window(pm_perf_scaled_methods, 0, -4);
    for (auto& x : d) x.offsets[0] = 0x10;
    block.set(0x10, 1234567);
    run([] {
        for (auto& x : d) op(&x, PM_OP_DERIVED, pm_selector(0, 0));
    });
    // Division drops the remainder: 123.4567 becomes 123.
    EXPECT_EQ(value(0), 123u);
    EXPECT_EQ(value(1), 1234u);
    EXPECT_EQ(value(2), 4938268u);
}

TEST_F(PerfTest, ModelCountersAdvanceWithVirtualTime) {
    static pm_perf_driver d;
    d = window(pm_perf_scaled_methods, 0, -1);
    d.offsets[0] = 0x10;
    block.set(0x10, 5000);
    block.count(0x10, 1, 24, 4);  // one per microsecond
    // Calls the harness directly because run() passes no time limit, and the pause needs virtual
    // time to advance.
    h.run_as_thread(
        [] {
            op(&d, PM_OP_DERIVED, 0);
            ZIV_scheduler_pause(1000);
            op(&d, PM_OP_DERIVED, 0);
        },
        5000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // Only a lower bound, as the counter is already moving when the thread first reads it. The
    // difference between the readings is the real check.
    EXPECT_GE(value(0), 5000u);
    EXPECT_NEAR(double(value(1) - value(0)), 1000.0, 5.0);
}

TEST_F(PerfTest, SummingAddsInstancesAtTheStride) {
    static pm_perf_summing s;
    s = {window(pm_perf_summing_methods, kPerfGpuCounters), 3, 0x40};
    for (uint32_t i = 0; i < 6; ++i) s.base.offsets[i] = 4 * i;
    // Fills a fourth copy although the driver has three instances, so a read too many would add
    // 103 to the expected 303.
    for (uint32_t core = 0; core < 4; ++core) {
        block.set(kPerfGpuCounters + core * 0x40 + 0x00, 100 + core);  // selector 1
        block.set(kPerfGpuCounters + core * 0x40 + 0x14, 10 * core);   // selector 6
    }
    run([] {
        // 0 and 7 lie just outside the valid selectors 1 to 6.
        for (uint32_t sel : {1u, 6u, 0u, 7u}) op(&s, PM_OP_DERIVED, pm_selector(0, sel));
        s.instances = 0;  // counts as one
        op(&s, PM_OP_DERIVED, pm_selector(0, 1));
    });
    EXPECT_EQ(value(0), 100u + 101 + 102);
    EXPECT_EQ(value(1), 0u + 10 + 20);
    EXPECT_EQ(status(2), 0x80000001u);
    EXPECT_EQ(status(3), 0x80000001u);
    EXPECT_EQ(value(4), 100u);
}

TEST_F(PerfTest, AggregatingShiftsTermsAndAveragesOverTheGroup) {
    static pm_perf_driver cores[8];
    static pm_perf_aggregating a;
    for (uint32_t i = 0; i < 8; ++i) {
        // The cores lend only their windows; the offset and shift come from the aggregating
        // record, so theirs stay zero.
        cores[i] = window(pm_perf_plain_methods, kPerfCluster + i * kPerfClusterStride);
        block.set(kPerfCluster + i * kPerfClusterStride + 0x04, 10 * (i + 1));
    }
    a = {window(pm_perf_aggregating_methods, kPerfCluster), {}, 0, {0, 2}, 0};
    a.base.offsets[1] = 0x04;
    for (uint32_t i = 0; i < 4; ++i) a.base.sub[i] = &cores[i];
    a.base.sub_count = 3;  // three: the sum is halved (log2 3 = 1)
    for (uint32_t i = 0; i < 8; ++i) a.group2[i] = &cores[i];
    a.group2_count = 8;
    run([] {
        op(&a, PM_OP_DERIVED, pm_selector(0, 1));
        op(&a, PM_OP_DERIVED, pm_selector(1, 1));
        op(&a, PM_OP_DERIVED, pm_selector(2, 1));
        // Changed between operations in the same body, which works because op() records each value
        // at once.
        a.shift_left = 1;
        op(&a, PM_OP_DERIVED, pm_selector(2, 1));
        op(&a, PM_OP_DERIVED, pm_selector(3, 1));
        op(&a, PM_OP_DERIVED, pm_selector(0, 8));
    });
    EXPECT_EQ(value(0), 40u);  // 10 << 2
    EXPECT_EQ(value(1), (40u + 80 + 120) / 2);
    EXPECT_EQ(value(2), (360u * 4) / 8);  // 10+..+80 = 360, each << 2, >> 3
    EXPECT_EQ(value(3), (360u * 4) * 8);
    EXPECT_EQ(status(4), 0x80000001u);
    EXPECT_EQ(status(5), 0x80000001u);
}

// Pair 0 a 32-bit counter at +0, pair 1 a 64-bit one at +0x10; scale 1.
pm_perf_accumulating c;
// The base and saved values outlive a test because c is global, so each accumulating test resets
// them first.
void reset_accum() { c = {window(pm_perf_accumulating_methods, kPerfAccum, -1), {{0x00, 0, 0, 0}, {0x10, 1, 0, 0}}}; }

TEST_F(PerfTest, AccumulatingKeepsCountsAcrossPowerOffs) {
    reset_accum();
    block.set(kPerfAccum + 0x00, 500);
    // The high word is not zero, so a 32-bit read would give 5 and fail.
    block.set(kPerfAccum + 0x10, 0x100000005ull, 8);
    run([] {
        op(&c, PM_OP_DERIVED, pm_selector(0, 1));  // wide counter read whole
        op(&c, PM_OP_POWER_OFF, pm_selector(0, 0));
        op(&c, PM_OP_DERIVED, pm_selector(1, 0));  // base took 500
        // The block kept its count (500 did not fall): the 500 comes off again.
        op(&c, PM_OP_POWER_ON, pm_selector(0, 0));
        op(&c, PM_OP_DERIVED, pm_selector(0, 0));
    });
    EXPECT_EQ(value(0), 0x100000005ull);
    EXPECT_EQ(value(2), 500u);
    EXPECT_EQ(value(4), 500u);
}

TEST_F(PerfTest, AccumulatingCountsTheRestartedBlockOnTop) {
    reset_accum();
    block.set(kPerfAccum + 0x00, 500);
    run([] {
        op(&c, PM_OP_POWER_OFF, pm_selector(0, 0));
        // The count has to fall between the two power operations, so the body writes the register
        // itself. 20 is below the saved 500, which marks a restart.
        ZIV_reg_write32(B + kPerfAccum, 20);  // the block powered off and restarted
        op(&c, PM_OP_POWER_ON, pm_selector(0, 0));
        op(&c, PM_OP_DERIVED, pm_selector(0, 0));
        op(&c, PM_OP_DERIVED, pm_selector(1, 0));
        // The power operations read the pair from the selector's upper half, so this names pair 2,
        // one past the last.
        op(&c, PM_OP_POWER_OFF, pm_selector(2, 0));
    });
    EXPECT_EQ(value(2), 520u);
    EXPECT_EQ(value(3), 500u);
    EXPECT_EQ(status(4), 0x80000001u);
}

TEST_F(PerfTest, OffsetTableReadsAndProgramsOnlyInsideItsBanks) {
    static pm_perf_offset_table t;
    t = {window(pm_perf_offset_table_methods, kPerfBank), {16, 16, 16, 16, 16, 4}};
    for (uint32_t k = 0; k < 6; ++k) t.base.offsets[k] = k * kPerfBankStride;
    block.set(kPerfBank + 2 * kPerfBankStride + 3 * 4, 77);
    run([] {
        // Refused for lack of initialisation although the selector itself is valid.
        op(&t, PM_OP_PROGRAM, pm_program_arg(pm_selector(1, 0), 5));  // before initialisation
        op(&t, PM_OP_INIT);
        op(&t, PM_OP_DERIVED, pm_selector(2, 3));
        // The last register of bank 4, at 15 * 4 = 60 bytes from the bank's start.
        op(&t, PM_OP_PROGRAM, pm_program_arg(pm_selector(4, 15), 0xABCD));
        op(&t, PM_OP_PROGRAM, pm_program_arg(pm_selector(5, 4), 1));  // bank 5 has 4 registers
        op(&t, PM_OP_PROGRAM, pm_program_arg(pm_selector(6, 0), 1));
        op(&t, PM_OP_DERIVED, pm_selector(0, 16));
    });
    EXPECT_EQ(status(0), 0x80000007u);
    EXPECT_EQ(value(2), 77u);
    EXPECT_EQ(status(3), 0u);
    EXPECT_EQ(status(4), 0x80000001u);
    EXPECT_EQ(status(5), 0x80000001u);
    EXPECT_EQ(status(6), 0x80000001u);
    // Only the accepted program call reaches the block; values placed with set() are not in this
    // list.
    ASSERT_EQ(block.writes().size(), 1u);
    EXPECT_EQ(block.writes()[0], (sim::PerfCounterBlock::Write{kPerfBank + 4 * kPerfBankStride + 60, 4, 0xABCD}));
}

TEST(PerfMccModel, LatencyOfUnlockedLockedAndTrimmedStates) {
    // Unlocked: 24 MHz; layout A's constant makes that factor 1.
    EXPECT_DOUBLE_EQ(pm_perf_mcc_latency(0, 0, 1), 0.375);
    EXPECT_DOUBLE_EQ(pm_perf_mcc_latency(uint64_t(8) << 56, 0, 2), (0.375 + 8 * 0.003125) * 2);
    // Locked: (1 x 0.2 + 100) x 12 MHz / 2 = 601.2 MHz.
    uint64_t locked = (1ull << 21) | (1ull << 14) | (100ull << 4) | 1;
    EXPECT_NEAR(pm_perf_mcc_latency(locked, 0, 1), 0.375 * 601.2 / 24.0, 1e-9);
    // 601.2 MHz over layout B's 100 MHz is 6.012. Two controllers bring the latency to 6.012
    // before the trim, which leaves about -2.35.
    EXPECT_NEAR(pm_perf_mcc_latency(locked, 1, 2), 0.5 * 6.012 * 2 - 8.365564, 1e-9);
    EXPECT_NEAR(pm_perf_mcc_latency(locked, 1, 1), 0.5 * 6.012, 1e-9);
    // The trim takes slow states below zero: programming treats them as the largest delay.
    EXPECT_LT(pm_perf_mcc_latency(0, 1, 2), 0.0);
}

TEST_F(PerfTest, MccProgramsDelayBytesBetweenControlEdges) {
    static pm_perf_mcc m;
    m = {window(pm_perf_mcc_methods, kPerfMcc), 1, {}};
    for (uint32_t k = 0; k < 6; ++k)
        m.base.offsets[k] = k < 3 ? kMccRateTable[k] : k == 3 ? kMccControl : kMccLatency[k - 4];
    m.base.sub_count = 1;
    uint64_t locked = (1ull << 21) | (1ull << 14) | (100ull << 4) | 1;  // L = 3.006 in layout B
    // 100 / 0.12 is about 833, so state 0 has to be held to 255.
    block.set(kPerfMcc + kMccRateTable[0] + 8 * 0, 0, 8);               // unlocked: L = 0.12, past 255
    for (uint32_t i = 1; i < 16; ++i) block.set(kPerfMcc + kMccRateTable[0] + 8 * i, locked, 8);
    // Read back below through selector (2, 15), which shows that the kind picks the table and that
    // states are 8 bytes apart.
    block.set(kPerfMcc + kMccRateTable[2] + 8 * 15, 0x1234, 8);
    // Starts with the enable bit set and three low bits as a marker, so the writes show both the
    // bit dropping and the rest surviving.
    block.set(kPerfMcc + kMccControl, 0x8000000000000007ull, 8);
    run([] {
        op(&m, PM_OP_PROGRAM, 10000);  // before initialisation
        op(&m, PM_OP_INIT);
        op(&m, PM_OP_PROGRAM, 100000);  // 100 / 3.006 = 33
        op(&m, PM_OP_DERIVED, pm_selector(2, 15));
        op(&m, PM_OP_DERIVED, pm_selector(3, 0));
    });
    EXPECT_EQ(status(0), 0x80000007u);
    EXPECT_EQ(value(3), 0x1234u);
    EXPECT_EQ(status(4), 0x80000001u);
    const auto& w = block.writes();
    // Four writes in all, so the program call before initialisation wrote nothing.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].offset, kPerfMcc + kMccControl);
    EXPECT_EQ(w[0].value, 7u);
    // State 0 is the lowest byte, 0xFF; states 1 to 7 hold 33, or 0x21.
    EXPECT_EQ(w[1].value, 0x21212121212121FFull);
    EXPECT_EQ(w[2].value, 0x2121212121212121ull);
    EXPECT_EQ(w[3].value, 0x8000000000000007ull);
}

}  // namespace
