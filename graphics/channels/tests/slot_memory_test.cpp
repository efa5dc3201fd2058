// Slot memory: best-fit carving, shared reservations, merging on release
// and the wake of the interrupt thread once the remembered need fits.
#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/events.h"

namespace {

constexpr uint32_t req(uint32_t size) { return size << 6; }

class SlotMemory : public grafel_test::PartFixture {};

TEST_F(SlotMemory, CarvesSharesMergesAndWakes) {
    int32_t a = 0, b = 0, shared = 0, c = 0, big = 0, need = 0, after_merge = 0;
    uint32_t woke_small = 1, woke_big = 0, free_after = 0;
    run_fw([&] {
        vrezSlotMemoryReset();
        a = vrezSlotMemoryTake(1, req(300));
        b = vrezSlotMemoryTake(2, req(300));
        shared = vrezSlotMemoryTake(2, req(300));  // same key and request: the same range
        c = vrezSlotMemoryTake(3, req(300));
        big = vrezSlotMemoryTake(4, req(200));  // 124 left: refused
        need = vrezSlotMemoryNeed;
        vrezInterruptEvents = 0;
        vrezSlotMemoryRelease(uint32_t(b));  // still referenced
        vrezSlotMemoryRelease(uint32_t(a));  // 424 free with the tail: the 200 wanted fits
        woke_big = (vrezInterruptEvents >> kIntCompletionPass) & 1;
        vrezSlotMemoryRelease(uint32_t(b));  // merges with the range before it
        after_merge = vrezSlotMemoryTake(5, req(600));
        vrezSlotMemoryRelease(uint32_t(after_merge));
        vrezSlotMemoryRelease(uint32_t(c));
        free_after = vrez_slot_mem.largest;
        vrezSlotMemoryReset();
        vrezSlotMemoryTake(6, req(1000));
        vrezSlotMemoryTake(7, req(100));  // need 100
        vrezInterruptEvents = 0;
        int32_t tiny = vrezSlotMemoryTake(8, req(10));
        vrezSlotMemoryTake(9, req(100));  // need 100 again
        vrezInterruptEvents = 0;
        vrezSlotMemoryRelease(uint32_t(tiny));  // 24 free: too small for 100
        woke_small = (vrezInterruptEvents >> kIntCompletionPass) & 1;
    });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(shared, 1);
    EXPECT_GE(c, 0);
    EXPECT_EQ(big, -1);
    EXPECT_EQ(need, 200);
    EXPECT_EQ(woke_big, 1u);
    EXPECT_GE(after_merge, 0) << "the two freed neighbours were not merged";
    EXPECT_EQ(free_after, 1024u);
    EXPECT_EQ(woke_small, 0u);
}

}  // namespace
