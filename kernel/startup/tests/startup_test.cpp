// Start-up from the first instruction to main: patched records, zero-fill,
// data segment, boot markers, constructors, the banner and the final halt.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "sched/thread.h"
#include "startup/boot_tables.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "testing/harness.h"
#include "ziv/abort.h"

namespace {

std::vector<std::string> g_order;

void record_constructor() { g_order.push_back("init_func"); }
__attribute__((section("__init_funcs"), used)) void (*const g_init_func)() = record_constructor;

uint64_t link(const void* host) { return ziv_link_address(host); }

TEST(Startup, ConstructorsRunBeforeMainAndReturningMainHaltsWithReasonTwo) {
    g_order.clear();
    ziv_test::KernelHarness h;
    h.boot([] { g_order.push_back("main"); });
    h.run_until_idle();
    EXPECT_EQ(g_order, (std::vector<std::string>{"init_func", "main"}));
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_MAIN_RETURNED);
    EXPECT_EQ(std::memcmp(_ziv_image_uuid, "uuid", 4), 0);
}

// An entry that left translation off: the second stage builds the tables
// and turns translation on before the regions are described, so the image
// runs its main with the entry's translation; an address space over 32 bits
// is refused before any table is written.
TEST(Startup, TranslationLeftOffByTheEntryIsTurnedOnByTheSecondStage) {
    struct Seen {
        uint64_t sctlr, mair, tcr;
        bool ran;
    };
    static Seen seen;
    static uint64_t tcr_after_entry;
    seen = {};
    ziv_test::KernelHarness h;
    ziv_test::g_before_zerofill = [] {
        tcr_after_entry = ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1);
        ziv_cpu_sysreg_write(ZIV_SYSREG_MAIR_EL1, 0);
        ziv_cpu_sysreg_write(ZIV_SYSREG_SCTLR_EL1, ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1) & ~1ull);
    };
    h.boot([] {
        seen = {ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1), ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1),
                ziv_cpu_sysreg_read(ZIV_SYSREG_TCR_EL1), true};
        ziv_test::become_thread("init", 30);
        ziv_test::park();
    });
    h.run_until_idle();
    ziv_test::g_before_zerofill = nullptr;
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.sctlr & 0x881005, 0x881005u);
    EXPECT_EQ(seen.mair, 0x0000FF004FF400FFull);
    // The low region's size as the entry set it (the high one is added later).
    EXPECT_EQ(seen.tcr & 0x3F, tcr_after_entry & 0x3F);
}

TEST(Startup, TranslationLeftOffWithAnAddressSpaceOverThirtyTwoBitsStops) {
    ziv_test::KernelHarness h;
    ziv_test::g_before_zerofill = [] {
        _ziv_power_block.mmu_addr_space_size_log2 = 33;
        ziv_cpu_sysreg_write(ZIV_SYSREG_SCTLR_EL1, ziv_cpu_sysreg_read(ZIV_SYSREG_SCTLR_EL1) & ~1ull);
    };
    h.boot([] {});
    h.run_until_idle();
    ziv_test::g_before_zerofill = nullptr;
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("_ziv_crt_mmu_addr_space_size_log2 <= 32"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("bootstrap:"), std::string::npos) << h.halt_message();
}

TEST(Startup, PatchedRecordsAreReadWithTheirStoredLength) {
    ziv_test::KernelHarness h;
    ASSERT_TRUE(h.loader().patch_le("STKG", 0x1122334455667788ull, 8));
    ASSERT_TRUE(h.loader().patch("v8Fq", {0x40, 0x42}));  // shortened to 2 bytes
    uint64_t frequency = 0;
    h.boot([&] { frequency = ziv_cpu_sysreg_read(ZIV_SYSREG_CNTFRQ_EL0); });
    h.run_until_idle();
    EXPECT_EQ(_ziv_stack_chk_guard, 0x1122334455667788ull);
    EXPECT_EQ(frequency, 0x4240u);
}

TEST(Startup, ZeroFillClearsExactlyItsSectionWhenNoStartIsPatched) {
    ziv_test::KernelHarness h;
    ASSERT_TRUE(h.loader().patch_le("DSZL", 0x100000, 8));  // ignored without DSZS
    h.boot([] {});
    _ziv_thread_list_size = 0xAAAAAAAA;  // a kernel global of the area that start-up leaves alone
    __stop___zerofill[0] = 0x55;         // first byte past the area
    h.run_until_idle();
    EXPECT_EQ(_ziv_thread_list_size, 0u);
    EXPECT_EQ(__stop___zerofill[0], 0x55);
    __stop___zerofill[0] = 0;
}

TEST(Startup, ZeroFillRangeOverTheInitStackLeavesTheStackAlone) {
    ziv_test::KernelHarness h;
    uint8_t* stack = _ziv_init_stacks;
    ASSERT_TRUE(h.loader().patch_le("DSZS", link(stack) - 64, 8));
    ASSERT_TRUE(h.loader().patch_le("DSZL", ZIV_CONFIG_INIT_STACK_LEN + 128, 8));
    h.boot([] {});
    // The byte below the stacks belongs to the image, not to the stack array.
    uint8_t* below = ziv_host_from_link(link(stack) - 1);
    *below = 0xAA;
    stack[0] = 0xBB;
    stack[ZIV_CONFIG_INIT_STACK_LEN - 1] = 0xCC;
    stack[ZIV_CONFIG_INIT_STACK_LEN] = 0xDD;
    h.run_until_idle();
    EXPECT_EQ(*below, 0);
    EXPECT_EQ(stack[0], 0xBB);
    EXPECT_EQ(stack[ZIV_CONFIG_INIT_STACK_LEN - 1], 0xCC);
    EXPECT_EQ(stack[ZIV_CONFIG_INIT_STACK_LEN], 0);
}

TEST(Startup, ZeroFillRangeOutsideTheImageStops) {
    ziv_test::KernelHarness h;
    ASSERT_TRUE(h.loader().patch_le("DSZS", 0x40000000, 8));
    ASSERT_TRUE(h.loader().patch_le("DSZL", 0x1000, 8));
    bool reached_main = false;
    h.boot([&] { reached_main = true; });
    h.run_until_idle();
    EXPECT_FALSE(reached_main);
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_ABORT);
    EXPECT_NE(h.halt_message().find("zerofill outside image"), std::string::npos);
}

TEST(Startup, DataSegmentStaysAsLoadedWithoutRelocation) {
    ziv_test::KernelHarness h;
    ASSERT_TRUE(h.loader().patch_le("DSVS", link(_ziv_platform_tyxo_tunables_block), 8));
    ASSERT_TRUE(h.loader().patch_le("DSCL", 16, 8));
    h.boot([] {});
    _ziv_platform_tyxo_tunables_block[100] = 0x5A;  // as the loader left it
    h.run_until_idle();
    EXPECT_EQ(_ziv_platform_tyxo_tunables_block[100], 0x5A);
}

TEST(Startup, DataSegmentIsCopiedFromTheGivenSource) {
    ziv_test::KernelHarness h;
    ASSERT_TRUE(h.loader().patch("DSRL", {1}));
    ASSERT_TRUE(h.loader().patch_le("DSVS", link(_ziv_platform_tyxo_tunables_block), 8));
    ASSERT_TRUE(h.loader().patch_le("DSCL", 16, 8));
    h.boot([] {});
    h.run_until_idle();
    // The data segment starts with the live boot tables: the first entry, the
    // image's first page, is unmapped again in an image linked at 0.
    EXPECT_EQ(std::memcmp(__ziv_data_start + 8, _ziv_platform_tyxo_tunables_block + 8, 8), 0);
}

TEST(Startup, ADataCopyPastTheImageOrTheSegmentStops) {
    struct Case {
        uint64_t source, length;
        const char* message;
    };
    const uint64_t data_bytes = static_cast<uint64_t>(__stop___zerofill - __ziv_data_start);
    const uint64_t source = link(_ziv_platform_tyxo_tunables_block);
    for (const Case& c :
         {Case{0x40000000, 16, "data source outside image"}, Case{~uint64_t{0} - 8, 16, "data source outside image"},
          Case{source, data_bytes + 1, "data copy too long"}}) {
        ziv_test::KernelHarness h;
        ASSERT_TRUE(h.loader().patch("DSRL", {1}));
        ASSERT_TRUE(h.loader().patch_le("DSVS", c.source, 8));
        ASSERT_TRUE(h.loader().patch_le("DSCL", c.length, 8));
        bool reached_main = false;
        h.boot([&] { reached_main = true; });
        h.run_until_idle();
        EXPECT_FALSE(reached_main) << c.message;
        EXPECT_EQ(h.halt_reason(), ZIV_HALT_ABORT) << c.message;
        EXPECT_NE(h.halt_message().find(c.message), std::string::npos) << h.halt_message();
    }
}

TEST(Startup, DataCopyFromThePhysicalPagesGoesThroughTheOnePageWindow) {
    ziv_test::KernelHarness h;
    ASSERT_TRUE(h.loader().patch("DSRL", {1}));
    ASSERT_TRUE(h.loader().patch_le("DSCL", 3 * ZIV_CONFIG_PAGE_SIZE + 100, 8));  // four pages: 4 KB or 16 KB
    h.boot([] {});
    h.run_until_idle();
    int window_invalidations = 0;
    for (const sim::MaintenanceOp& op : h.soc().cpu(0).maintenance)
        window_invalidations += op.kind == sim::MaintenanceOp::TlbiVae1;
    EXPECT_EQ(window_invalidations, 4 + 1);  // one per page, one when the window is cleared
    EXPECT_FALSE(h.halted() && h.halt_reason() != ZIV_HALT_MAIN_RETURNED);
}

TEST(Startup, UnexpectedResetMarkerNeverReachesMain) {
    ziv_test::KernelHarness h;
    bool reached_main = false;
    h.boot([&] { reached_main = true; });
    _ziv_power_block.boot_marker[0] = ZIV_BOOT_MARKER_RESUMED;
    h.run_until_idle();
    EXPECT_FALSE(reached_main);
    EXPECT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("unexpected reset"), std::string::npos);
}

TEST(Startup, AnAddressSpaceTheTablesCannotHoldStopsAtTheEntry) {
    // Below the image's link slot plus the self-map slot, or past the walks' reach.
    for (uint64_t bits : {uint64_t{0}, uint64_t{ziv_boot::kLowRegionBits - 1}, uint64_t{41}, uint64_t{0xFFFFFFEB}}) {
        ziv_test::KernelHarness h;
        bool reached_main = false;
        h.boot([&] { reached_main = true; });
        _ziv_power_block.mmu_ttbr_select_bitmap = 1;
        _ziv_power_block.mmu_addr_space_size_log2 = bits;
        h.run_until_idle();
        EXPECT_FALSE(reached_main) << bits;
        ASSERT_TRUE(h.halted()) << bits;
        EXPECT_NE(h.halt_message().find("MMU address space size out of range"), std::string::npos) << h.halt_message();
    }
}

TEST(Startup, AHighRegionTooSmallForItsTablesStopsInTheKernelsWords) {
    // Both regions: the entry builds the low one at its own size, so the
    // loader's size reaches only the high region's description.
    for (uint64_t bits : {uint64_t{0}, uint64_t{1}, uint64_t{ziv_boot::kLowRegionBits - 1}}) {
        ziv_test::KernelHarness h;
        bool reached_main = false;
        h.boot([&] { reached_main = true; });
        _ziv_power_block.mmu_ttbr_select_bitmap = 3;
        _ziv_power_block.mmu_addr_space_size_log2 = bits;
        h.run_until_idle();
        EXPECT_FALSE(reached_main) << bits;
        ASSERT_TRUE(h.halted()) << bits;
        // The two size fields alone, nothing after them.
        EXPECT_TRUE(std::regex_search(h.halt_message(), std::regex("MMU addr size 0=[0-9]+ 1=[0-9]+$")))
            << h.halt_message();
    }
}

TEST(Startup, ColdStartLeavesTheResumeMarker) {
    ziv_test::KernelHarness h;
    h.boot([] {});
    EXPECT_EQ(_ziv_power_block.boot_marker[0], ZIV_BOOT_MARKER_NEVER_STARTED);
    h.run_until_idle();
    EXPECT_EQ(_ziv_power_block.boot_marker[0], ZIV_BOOT_MARKER_COLD);
}

TEST(Startup, BannerWithoutModulesPrintsAnEmptyList) {
    ziv_test::KernelHarness h;
    std::string banner;
    h.boot([&] {
        char buffer[512];
        _ziv_version_banner(buffer, sizeof buffer);
        banner = buffer;
    });
    h.run_until_idle();
    EXPECT_EQ(banner, "Nuvex: Nuvex-simsoc-1.4.0.debug - Client: " ZIV_CONFIG_CLIENT_VERSION
                      "\nModules:\n\nNuvex kernel 1.4.0.debug\n");
}

TEST(Startup, BannerIsCutToTheBuffer) {
    ziv_test::KernelHarness h;
    std::string banner;
    h.boot([&] {
        char buffer[12];
        _ziv_version_banner(buffer, sizeof buffer);
        banner = buffer;
    });
    h.run_until_idle();
    EXPECT_EQ(banner, "Nuvex: Nuve");
}

TEST(Startup, StartAtExceptionLevelThreeDropsToOne) {
    sim::SocConfig config;
    config.cpu.start_el = 3;
    ziv_test::KernelHarness h(config);
    uint32_t el = 0;
    h.boot([&] { el = ziv_cpu_current_el(); });
    h.run_until_idle();
    EXPECT_EQ(el, 1u);
}

}  // namespace
