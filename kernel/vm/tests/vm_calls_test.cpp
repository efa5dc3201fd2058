// The images' memory calls: physical memory mapped into the general region
// with its page offset kept, transient memory switched with the
// translations invalidated after the change, the MMU lock and table pages.
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "ziv/interrupts.h"

namespace vm_test {
namespace {

constexpr uint64_t kDram = 0x800000;  // in DRAM
constexpr uint64_t kMairSlot5 = 0xFFull << 40;

// 5000 bytes from offset 0x123: the last byte translates, two pages on
// nothing does; refused ranges answer 0.
TEST_F(VmTest, MapMemoryKeepsThePageOffsetAndMapsOnlyTheRange) {
    uint64_t va = 0, pa_last = 0, after = 0, refused = 1;
    uint32_t attributes = 0;
    run([&] {
        va = ZIV_vm_map_memory(kDram + 0x123, 5000);
        if (!va) return;
        ZIV_vm_virt_to_phys(va + 4999, &pa_last);
        after = ZIV_mmu_virt_to_phys(ZIV_mmu_page_for_address(va) + 2);
        attributes = _ziv_mmu_get_attributes(ZIV_mmu_page_for_address(va), nullptr);
        refused = ZIV_vm_map_memory(kDram, 0) | ZIV_vm_map_memory(1ull << 48, kPage) |
                  ZIV_vm_map_memory(~0ull - kPage, 2 * kPage);
    });
    ASSERT_NE(va, 0u);
    EXPECT_EQ(va % kPage, 0x123u);
    EXPECT_EQ(pa_last, kDram + 0x123 + 4999);
    EXPECT_EQ(after, ~0ull);
    EXPECT_EQ(attributes & (ZIV_VM_PERM_MASK | ZIV_VM_TYPE_MASK), ZIV_VM_PERM_KURW | ZIV_VM_TYPE_NORMAL);
    EXPECT_EQ(refused, 0u);
}

TEST_F(VmTest, TransientsEnableSwitchesSlotFiveThenInvalidatesEveryTranslation) {
    std::vector<uint64_t> mair;
    size_t before_ops = 0;
    run([&] {
        before_ops = h.soc().cpu(0).maintenance.size();
        mair.push_back(ZIV_mmu_transients_enable(0));
        mair.push_back(ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1) & kMairSlot5);
        mair.push_back(ZIV_mmu_transients_enable(1));
        mair.push_back(ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1) & kMairSlot5);
    });
    EXPECT_EQ(mair, (std::vector<uint64_t>{0, 0, 0, kMairSlot5}));
    const auto& ops = h.soc().cpu(0).maintenance;
    size_t full_invalidations = 0;
    for (size_t i = before_ops; i < ops.size(); ++i)
        full_invalidations += ops[i].kind == sim::MaintenanceOp::TlbiVmalle1is;  // broadcast
    EXPECT_EQ(full_invalidations, 2u);
}

// The images' table pages come from the kernel's own pool: zeroed, inside
// the image, until the pool is used up, which stops the system.
TEST_F(VmTest, AllocTableHandsOutThePoolThenStops) {
    uint32_t free_tables = 0;
    int taken = 0;
    bool zeroed = true, inside = true;
    run([&] {
        free_tables = _ziv_table_pool.pages - _ziv_table_pool.used;
        for (;; ++taken) {
            uint64_t pa = 0;
            auto* table = static_cast<const uint64_t*>(_ziv_mmu_alloc_table(&pa));
            for (uint64_t i = 0; i < kPage / 8; ++i) zeroed &= table[i] == 0;
            inside &= table_at(pa) == table;
        }
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(taken, static_cast<int>(free_tables));
    EXPECT_TRUE(zeroed);
    EXPECT_TRUE(inside);
    std::string pool = std::to_string(ZIV_CONFIG_MMU_NUM_TABLES);
    EXPECT_EQ(h.halt_message(), "MMU out of tables: " + pool + "," + pool + ",0");
}

// Held with interrupts masked; a nested take answers 0x20002 and its
// unlock leaves the lock held.
TEST_F(VmTest, MmuLockMasksInterruptsAndNests) {
    std::vector<uint64_t> seen;
    run([&] {
        ziv_status_t outer = _ziv_mmu_lock();
        seen.push_back(outer);
        seen.push_back(ZIV_are_interrupts_enabled());
        ziv_status_t inner = _ziv_mmu_lock();
        seen.push_back(inner);
        _ziv_mmu_unlock(inner);
        seen.push_back(ZIV_are_interrupts_enabled());
        _ziv_mmu_unlock(outer);
        seen.push_back(ZIV_are_interrupts_enabled());
    });
    EXPECT_EQ(seen, (std::vector<uint64_t>{ZIV_ST_OK, 0, ZIV_ST_ALREADY_OWNED, 0, 1}));
}

}  // namespace
}  // namespace vm_test
