// An image that supplies its own memory map and mapped-memory table: the
// regions are exactly the map's, and the mapped entries are in the tables
// (an entry without a physical start maps nothing). Its own executable, as
// the tables are symbols of the image.
#include <vector>

#include "vm/vm_internal.h"
#include "vm_fixture.h"

extern "C" {
const ziv_vm_memory_map_entry ZIV_vm_memory_map[] = {
    {ZIV_VM_REGION_GENERAL, 0x1400000, 0x1600000},
    {ZIV_VM_REGION_DEVICE, 0x1600000, 0x1700000},
    {ZIV_VM_REGION_SHARED, 0x1700000, 0x1780000},
    {ZIV_VM_REGION_SHARED, 0x1800000, 0x1900000},  // a second range of the same kind
    {0, 0, 0},
};
const ziv_vm_mapped_memory_entry ZIV_vm_mapped_memory[] = {
    {0x1500000, 0x200000, 0x1502000, ZIV_VM_ATTR_IMAGE_DATA, 0},
    {0x1510800, 0x300800, 0x1511100, ZIV_VM_ATTR_IMAGE_DATA, 0},  // 0x900 bytes across two pages
    {0x1520000, 0, 0x1521000, ZIV_VM_ATTR_IMAGE_TEXT, 0},         // not placed by the image
    {0, 0, 0, 0, 0},
};
}

namespace vm_test {
namespace {

TEST_F(VmTest, ImageMemoryMapReplacesTheDefaultAndItsMappingsAreMade) {
    std::vector<uint64_t> physical;
    run([&] {
        for (uint64_t va :
             {0x1500000ull, 0x1501FFFull, 0x1502000ull, 0x1510800ull, 0x1511000ull, 0x1512000ull, 0x1520000ull}) {
            uint64_t pa = ~0ull;
            ZIV_vm_virt_to_phys(va, &pa);
            physical.push_back(pa);
        }
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(physical, (std::vector<uint64_t>{0x200000, 0x201FFF, ~0ull, 0x300800, 0x301000, ~0ull, ~0ull}));
    struct Span {
        uint32_t kind;
        uint64_t base, pages;
    } expected[] = {
        {ZIV_VM_REGION_GENERAL, page(0x1400000), 512},
        {ZIV_VM_REGION_DEVICE, page(0x1600000), 256},
        {ZIV_VM_REGION_SHARED, page(0x1700000), page(0x1900000 - 0x1700000)},
        {ZIV_VM_REGION_IMAGE_TEXT, 0, 0},
        {ZIV_VM_REGION_IMAGE_DATA, 0, 0},
        {ZIV_VM_REGION_WINDOW_2, 0, 0},
    };
    for (const Span& s : expected) {
        SCOPED_TRACE(s.kind);
        EXPECT_EQ(_ziv_vm_virtual_regions[s.kind].base, s.base);
        EXPECT_EQ(_ziv_vm_virtual_regions[s.kind].size, s.pages);
    }
}

}  // namespace
}  // namespace vm_test
