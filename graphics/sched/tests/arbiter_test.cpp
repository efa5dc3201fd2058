// The arbiter's registers from the groups' in-flight lanes, and the rows
// to preempt that the slot choice reads from the host's exclusion masks.
#include <string.h>

#include "grafel_fixture.h"
#include "graphics/host/host_layout.h"
#include "graphics/sched/sched.h"

namespace {

using namespace grafel_test;

class Arbiter : public PartFixture {};

TEST_F(Arbiter, OneProcessGivesTheFixedWeightsAndTheSharesAddUp) {
    uint32_t vertex = 0, pixel = 0, control = 0, shares = 0;
    run_fw([&] {
        memset(&vrez_arb, 0, sizeof vrez_arb);
        vrez_sched.live_processes = 1;
        gh::write32(dram(), gh::kSecond + 0x54, 3);  // configured credit (u16)
        // Pixel work at priority 1, compute sub-queue 0 at priority 2.
        const uint64_t lanes[kArbiterGroups] = {0, 1ull << 16, 1ull << 32, 0, 0};
        vrezArbiterProgram(lanes);
        vertex = board.gpu().get32(0x1130);
        pixel = board.gpu().get32(0x1138);
        control = board.gpu().get32(0x10190);
        for (uint32_t g = 0; g < kArbiterGroups; ++g) shares += vrez_arb.share[g];
    });
    EXPECT_EQ(vertex, 3u << 8 | 6u << 2 | 3u) << "an idle vertex group: priority 3";
    EXPECT_EQ(pixel, 3u << 8 | 14u << 2 | 1u);
    EXPECT_EQ(control & 1, 1u);
    EXPECT_EQ(shares, kArbiterShares);
}

TEST_F(Arbiter, RowsToPreemptAreTheHostsExclusionMasks) {
    uint64_t low = 0, high = 0, cleared = 1;
    run_fw([&] {
        vrezPreemptRowsClear();
        vrezPreemptRowsAdd(1ull << 5, 1ull << 2);
        low = read64(gh::kRuntime + vrez_layout::kExclusionMasks);
        high = read64(gh::kRuntime + vrez_layout::kExclusionMasks + 8);
        vrezSchedulerDuty(8, 0);  // every eighth tick clears them
        cleared = read64(gh::kRuntime + vrez_layout::kExclusionMasks) |
                  read64(gh::kRuntime + vrez_layout::kExclusionMasks + 8);
    });
    EXPECT_EQ(low, 1ull << 5);
    EXPECT_EQ(high, 1ull << 2);
    EXPECT_EQ(cleared, 0u);
}

}  // namespace
