// Performance-state requests through the power/clock block, the CPMS
// stop's budget, the host's patch list and the command limits.
#include "graphics/pstate/pstate.h"

#include <string.h>

#include "grafel_fixture.h"
#include "graphics/power/power_state.h"

namespace {

using namespace grafel_test;

class PerformanceState : public PartFixture {};

TEST_F(PerformanceState, RequestSettlesThroughTheBusyBitAndStateZeroStopsAccumulation) {
    // The request has to poll past three busy reads before the block settles. The later log check
    // wants no "PIO poll" line, so a wait this short must end without a complaint.
    board.holvo().set_busy_reads(3);
    static uint32_t active[2];
    static bool accumulating[2];
    run_fw([] {
        vrezPowerSetPerformanceState(3, 2, 1000);
        active[0] = vrezPs<uint32_t>(vrez_ps::kActiveState);
        accumulating[0] = vrezActivity.accumulating;
        vrezPowerSetPerformanceState(0, 1, 1000);
        active[1] = vrezPs<uint32_t>(vrez_ps::kActiveState);
        accumulating[1] = vrezActivity.accumulating;
    });
    EXPECT_EQ(board.holvo().states_requested(), (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(board.holvo().get32(0x1000), 0u);
    EXPECT_EQ(active[0], 3u);
    EXPECT_TRUE(accumulating[0]);
    EXPECT_EQ(active[1], 0u);
    EXPECT_FALSE(accumulating[1]);
    EXPECT_EQ(word(gh::kRuntime + 27268), 1u);  // state changed
    for (const std::string& l : log()) EXPECT_EQ(l.find("PIO poll"), std::string::npos) << l;
}

TEST_F(PerformanceState, EnergyCountersAreReadHighLowHigh) {
    board.holvo().set64(0x11008, 0x1FFFFFFFFull);
    // The counter starts with high half 1 and low half 0xFFFFFFFF. High 1 joined to the wrapped
    // low 0 would give 0x100000000, and low 0xFFFFFFFF joined to high 2 would give 0x2FFFFFFFF.
    // Reading the high half again exposes the carry, so the result must be 0x200000000.
    board.holvo().carry_on_next_read(0x11008, 0x200000000ull);  // the low half wraps between the reads
    static uint64_t value;
    run_fw([] { value = vrezHolvoCounter(kHolvoEnergy[0]); });
    EXPECT_EQ(value, 0x200000000ull);
}

TEST_F(PerformanceState, CpmsStopBudgetFollowsTheTimeUnit) {
    static uint32_t budgets[4];
    run_fw([] {
        const uint32_t units[4] = {0, 10, 16, 100000};
        for (int i = 0; i < 4; ++i) {
            *vrezSecondField<uint32_t>(56) = units[i];
            budgets[i] = vrezCpmsStopBudgetUs();
        }
    });
    EXPECT_EQ(budgets[0], 65u * 125);  // 0 counts as 125
    // A unit of 10 gives 65 * 10 = 650, which is raised to a floor of 1000. The next unit, 16,
    // gives 1040 and passes just above that floor unchanged.
    EXPECT_EQ(budgets[1], 1000u);
    EXPECT_EQ(budgets[2], 65u * 16);
    // The unit is capped at 0xFFFF before the multiplication, so 100000 gives 4259775 and not
    // 6500000.
    EXPECT_EQ(budgets[3], 65u * 0xFFFF);
}

void patch(uint8_t* list, uint32_t i, uint64_t word, uint32_t set, uint32_t clear, uint32_t value, uint32_t select,
           uint8_t type) {
    // An entry takes 32 bytes: the packed word at 0, then set, clear, value and select at 8, 12,
    // 16 and 20, and the type at byte 25. The bytes not named here stay zero.
    uint8_t* e = list + 32 * i;
    memset(e, 0, 32);
    memcpy(e, &word, 8);
    memcpy(e + 8, &set, 4);
    memcpy(e + 12, &clear, 4);
    memcpy(e + 16, &value, 4);
    memcpy(e + 20, &select, 4);
    e[25] = type;
}

TEST_F(PerformanceState, PatchListAppliesCountsAndIsBoundedByItsRoom) {
    board.gpu().set32(0x3000, 0xFF);
    static uint32_t non_empty;
    run_fw([] {
        uint8_t* list = vrez_host.runtime + kVrezPatchList;
        // Kind 2 type 4: 4 to +24, +16, +8 of 0x20000, the value, then 0x3000 masked.
        patch(list, 0, 2 | uint64_t(0x3000) << 4 | uint64_t(0x20000) << 24, 0x100, 0x0F, 0x77, 0x5000, 4);
        patch(list, 1, 1 | uint64_t(0x3100) << 4, 0x1, 0, 0, 0, 1);  // kind 1: counted only
        patch(list, 2, 0, 0, 0, 0, 0, 0);                            // empty
        uint32_t count = 3;
        memcpy(vrez_host.runtime + kVrezPatchCount, &count, 4);
        // This pass takes the count of 3 and the list from the runtime region, while the direct
        // call below passes its own count of 1000 over the same entries.
        vrezPowerUpRegisterSetup();
        non_empty = vrezPatchListApply(list, 1000, kVrezPatchEntries);  // the host's count beyond the list's room
    });
    for (uint32_t off : {0x20018u, 0x20010u, 0x20008u}) EXPECT_EQ(board.gpu().get32(off), 4u) << off;
    EXPECT_EQ(board.gpu().get32(0x20000), 0x77u);
    EXPECT_EQ(board.gpu().get32(0x5000), 256u);
    // 0xFF with the bits 0x0F cleared is 0xF0, and setting 0x100 makes 0x1F0. A second pass over
    // the entry gives 0x1F0 again, so the check holds however often the list is applied.
    EXPECT_EQ(board.gpu().get32(0x3000), 0x1F0u);
    EXPECT_EQ(board.gpu().get32(0x3100), 0u);
    // The result word is the count less the entries that were not empty. The kind 1 entry counts
    // as non-empty although its register stays 0.
    EXPECT_EQ(word(gh::kRuntime + kVrezPatchResult), 3u - 2u);
    EXPECT_EQ(non_empty, 2u);
    bool logged = false;
    std::vector<std::string> lines = log();
    for (const std::string& l : lines) logged |= l.find("count 1000 beyond 224 entries") != std::string::npos;
    EXPECT_TRUE(logged) << ::testing::PrintToString(lines);
}

TEST_F(PerformanceState, CommandLimitsSaturateAndRefuseUnknownTypes) {
    run_fw([] {
        static uint8_t command[2200] = {};
        uint32_t pair[2] = {5, 0x5000};
        memcpy(command + 1340, pair, 8);
        // The buffer is still all zero apart from the pair, so this first call sees type 0, whose
        // pair lies at byte 1340. Type 3 has its pair at byte 612.
        vrezSetCommandLimits(command);
        uint32_t type = 3;
        memcpy(command, &type, 4);
        memcpy(command + 612, pair, 8);
        vrezSetCommandLimits(command);
        type = 9;
        memcpy(command, &type, 4);
        vrezSetCommandLimits(command);
    });
    // The first value, 5, lands in the low half. The second, 0x5000, is over the limit and
    // saturates to 0x3FFF in the upper half instead of spilling into higher bits.
    EXPECT_EQ(board.gpu().get32(0x10278), 0x3FFF0005u);
    EXPECT_EQ(board.gpu().get32(0x10048), 0x3FFF0005u);
    EXPECT_EQ(board.gpu().get32(0x1A508), 0x3FFF0005u);
    bool logged = false;
    for (const std::string& l : log()) logged |= l.find("Invalid command type (9)") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
