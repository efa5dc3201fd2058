// The images' memory calls: physical memory mapped into the general region
// with its page offset kept, and transient memory switched with the
// translations invalidated after the change.
#include <vector>

#include "vm_fixture.h"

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
  for (size_t i = before_ops; i < ops.size(); ++i) full_invalidations += ops[i].kind == sim::MaintenanceOp::TlbiVmalle1;
  EXPECT_EQ(full_invalidations, 2u);
}

}  // namespace
}  // namespace vm_test
