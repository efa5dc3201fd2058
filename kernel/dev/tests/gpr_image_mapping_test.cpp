// The general-purpose-register device over a window that the image's own
// memory map already maps: a window inside one of the image's mappings
// (its very bounds too) takes that mapping's virtual address; one that
// starts below it or runs past its end gets a window of its own. Its own
// executable, as the tables are symbols of the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "ziv/gpr_control.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kMappedVirtual = 0x1500000, kMappedPhysical = 0x00500000, kMappedBytes = 0x1000;

}  // namespace

extern "C" {
const ziv_vm_memory_map_entry ZIV_vm_memory_map[] = {
    {ZIV_VM_REGION_GENERAL, 0x1400000, 0x1600000},
    {ZIV_VM_REGION_DEVICE, 0x1600000, 0x1700000},
    {ZIV_VM_REGION_SHARED, 0x1700000, 0x1780000},
    {0, 0, 0},
};
const ziv_vm_mapped_memory_entry ZIV_vm_mapped_memory[] = {
    {kMappedVirtual, kMappedPhysical, kMappedVirtual + kMappedBytes, ZIV_VM_ATTR_DEVICE, 0},
    {0x2000000, 0, 0x2800000, ZIV_VM_ATTR_IMAGE_TEXT, 0},  // not placed by the image: no mapping of any window
    {0, 0, 0, 0, 0},
};
}

namespace {

class GprImageMapping : public chip_test::Fixture {};

TEST_F(GprImageMapping, AWindowInsideAnImageMappingTakesItsAddress) {
    struct Case {
        const char* what;
        uint64_t physical, bytes;
        uint64_t base;  // the device's base once started: 0, a window of its own
    };
    const Case cases[] = {
        {"inside", kMappedPhysical + 0x100, 0x40, kMappedVirtual + 0x100},
        {"the whole mapping", kMappedPhysical, kMappedBytes, kMappedVirtual},
        {"up to its last byte", kMappedPhysical + kMappedBytes - 0x40, 0x40, kMappedVirtual + kMappedBytes - 0x40},
        {"one byte past its end", kMappedPhysical + kMappedBytes - 0x40, 0x41, 0},
        {"past its end", kMappedPhysical + 0xF00, 0x200, 0},
        {"starting below it", kMappedPhysical - 0x100, 0x200, 0},
        {"beyond it", kMappedPhysical + kMappedBytes, 0x40, 0},
    };
    std::vector<uint64_t> bases;
    std::vector<ziv_status_t> starts;
    run([&] {
        for (const Case& c : cases) {
            ZIV_dev_configure_mmio(ZIV_DEV_GPR_CONTROL, c.physical, c.bytes);
            starts.push_back(ZIV_DEVICE_CONTROL(ZIV_DEV_GPR_CONTROL, ZIV_DEV_START, 0, nullptr));
            bases.push_back(ZIV_DEV_GPR_CONTROL->rdi.base);
        }
    });
    ASSERT_EQ(bases.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(starts[i], ZIV_ST_OK);
        if (cases[i].base) {
            EXPECT_EQ(bases[i], cases[i].base);
        } else {
            // A window of its own, in the device region, not in the mapping.
            EXPECT_GE(bases[i], 0x1600000u);
            EXPECT_LT(bases[i], 0x1700000u);
        }
    }
}

}  // namespace
