// A log buffer's second view in the middle of a 128 KiB window: the same
// bytes through both addresses; input that is not page aligned is left
// as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "sim/core/dram.h"
#include "ziv/mc.h"
#include "ziv/pklog.h"
#include "ziv/vm.h"

namespace {

using chip_test::note;

constexpr uint64_t kHostPa = 0x00500000;
constexpr uint64_t kBytes = 0x2000;
constexpr uint64_t kMiddle = (0x20000 - kBytes) / 2;

class PklogMapBuffer : public chip_test::Fixture {};

TEST_F(PklogMapBuffer, MapsTheSamePagesInTheMiddleOfAWindow) {
    run([] {
        uint64_t address = 0;
        _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
        ZIV_mc_register_remote(kHostPa, kBytes, &address, &cookie, ZIV_MC_KIND_PERSISTENT);
        uint64_t unaligned = address + 8, short_size = address;
        ziv_pklog_map_buffer(&unaligned, kBytes);
        ziv_pklog_map_buffer(&short_size, 100);
        note(unaligned == address + 8 && short_size == address ? "unaligned left" : "unaligned moved");
        // The general region hands out ranges in address order: the window
        // begins right behind a probe page taken just before.
        uint64_t probe = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, 0x1000);
        uint64_t view = address;
        ziv_pklog_map_buffer(&view, kBytes);
        note(view == probe + 0x1000 + kMiddle ? "in the middle" : "elsewhere");
        reinterpret_cast<volatile uint8_t*>(view)[kBytes - 1] = 0x5A;
        note(std::to_string(reinterpret_cast<volatile uint8_t*>(address)[kBytes - 1]));
    });
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"unaligned left", "in the middle", "90"}));
    uint8_t byte = 0;
    ASSERT_TRUE(h.soc().dram().read(kHostPa + kBytes - 1, &byte, 1));
    EXPECT_EQ(byte, 0x5A);
}

}  // namespace
