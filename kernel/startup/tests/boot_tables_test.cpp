// The bootstrap translation tables after a cold start, read back with a
// software table walker.
#include <gtest/gtest.h>

#include "startup/boot_tables.h"
#include "startup/image.h"
#include "startup/regions.h"
#include "table_walker.h"
#include "testing/harness.h"

namespace {

constexpr uint64_t kLoad = sim::KernelBoard::kImageLoadAddress;
// The granule of the copy the test is built against (ziv_boot): 4 KB pages
// with a 25-bit low region of 2 MB entries, or 16 KB pages with a 29-bit
// one of 32 MB entries.
constexpr uint64_t kPage = ziv_boot::kPageBytes;
constexpr uint32_t kLinkShift = ziv_boot::kLinkShift;
constexpr uint32_t kLowBits = ziv_boot::kLowRegionBits;
// The link-level entry of the image's window: 8 for the copy linked at
// 16 MB, 0 for the one linked at 0.
constexpr uint64_t kImageIndex = ZIV_CONFIG_LINK_BASE >> kLinkShift;

class BootTables : public ::testing::Test {
protected:
    void SetUp() override {
        h.boot([] {});
        h.run_until_idle();
    }

    const uint64_t* table_at(uint64_t pa) const {
        uint64_t size = static_cast<uint64_t>(__ziv_image_end - __ziv_image_start);
        if (pa < kLoad || pa - kLoad + kPage > size || pa % 8) return nullptr;
        return reinterpret_cast<const uint64_t*>(__ziv_image_start + (pa - kLoad));
    }

    std::optional<ziv_test::Translation> walk(uint64_t va) const {
        uint64_t root = h.soc().cpu(0).regs().get(sim::reg::TTBR0_EL1);
        return ziv_test::walk(root, kLinkShift, kLowBits, va, [this](uint64_t pa) { return table_at(pa); });
    }

    uint64_t link(const void* host) const { return ziv_link_address(host); }
    uint64_t pa(const void* host) const { return kLoad + ziv_image_offset(host); }

    mutable ziv_test::KernelHarness h;
};

TEST_F(BootTables, TextIsReadOnlyAndDataIsReadWriteNeverExecutable) {
    struct Case {
        const char* what;
        const uint8_t* host;
        uint64_t attributes;
    } cases[] = {
        {"header page", __ziv_header, ZIV_DESC_RO},
        {"last text page", ziv_host_from_link(link(__ziv_text_end) - 1), ZIV_DESC_RO},
        {"first data page", __ziv_data_start, ZIV_DESC_RW_XN},
        {"patch records", __start__ziv_patchbay, ZIV_DESC_RW_XN},
        {"zero-fill area", ziv_host_from_link(link(__stop___zerofill) - 1), ZIV_DESC_RW_XN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = walk(link(c.host));
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->pa, pa(c.host));
        EXPECT_EQ(t->descriptor & ~ZIV_DESC_OUTPUT_MASK, c.attributes);
    }
}

TEST_F(BootTables, ImageWindowIsLinkedAtTheLinkBaseAndNothingElseIsMapped) {
    uint64_t root_pa = h.soc().cpu(0).regs().get(sim::reg::TTBR0_EL1);
    const uint64_t* root = table_at(root_pa & ~(kPage - 1)) + (root_pa % kPage) / 8;
    EXPECT_EQ(root[kImageIndex], pa(_ziv_boot_area) | ZIV_DESC_RW);
    for (uint64_t i = 0; i < kImageIndex; ++i) EXPECT_EQ(root[i], 0u) << i;
    // The null page: below the image, or the image's own first page, which
    // start-up unmapped when the image is linked at 0.
    EXPECT_FALSE(walk(0).has_value());
    if (ZIV_CONFIG_LINK_BASE != 0) {
        EXPECT_FALSE(walk(ZIV_CONFIG_LINK_BASE - kPage).has_value());
    }
    EXPECT_EQ(ziv_image_offset(__ziv_header), ZIV_IMAGE_HEADER_OFFSET);
    EXPECT_TRUE(walk(link(__ziv_header)).has_value());
    uint64_t past_data = link(__stop___zerofill) + 2 * kPage;
    EXPECT_FALSE(walk(past_data).has_value());
}

TEST_F(BootTables, SelfMapWindowReachesTheTables) {
    // The last root slot names the area's last page: its entries read as pages.
    uint64_t root_pa = h.soc().cpu(0).regs().get(sim::reg::TTBR0_EL1);
    uint64_t window = 15ull << kLinkShift;
    uint64_t root_slot_in_page = (root_pa % kPage) / 8;
    auto t = walk(window + (root_slot_in_page + kImageIndex) * kPage);  // the image's root entry seen as a page
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->pa, pa(_ziv_boot_area));
    EXPECT_EQ(t->descriptor & ~ZIV_DESC_OUTPUT_MASK, ZIV_DESC_RW);
}

TEST_F(BootTables, TranslationControlAndSystemControl) {
    auto& regs = h.soc().cpu(0).regs();
    uint64_t tcr = regs.get(sim::reg::TCR_EL1);
    EXPECT_EQ(tcr & 0x3F, 64u - kLowBits);      // 39: 25-bit low region (35 with 16 KB pages)
    EXPECT_EQ((tcr >> 16) & 0x3F, 64u - 30u);   // 1 GB high region added by the second stage
    EXPECT_EQ(tcr & 0x01000000u, 0x01000000u);  // inner write-back TTBR1 walks
    // Granule fields: TG0 0 and TG1 2 for 4 KB, TG0 2 and TG1 1 for 16 KB.
    EXPECT_EQ((tcr >> 14) & 3, kPage == 16384 ? 2u : 0u);
    EXPECT_EQ((tcr >> 30) & 3, kPage == 16384 ? 1u : 2u);
    EXPECT_EQ(tcr & (1u << 23), 0u);  // TTBR1 walks enabled
    EXPECT_EQ(regs.get(sim::reg::MAIR_EL1), 0x0000FF004FF400FFull);
    uint64_t sctlr = regs.get(sim::reg::SCTLR_EL1);
    EXPECT_EQ(sctlr & 0x881005, 0x881005u);
    EXPECT_EQ(sctlr & 2, 0u);
    EXPECT_EQ(_ziv_vm_regions[0].top_shift, kLinkShift);
    // The high region lives in the host window the port reserved for it.
    uint64_t high = _ziv_vm_regions[1].virtual_base;
    EXPECT_EQ(high % (1ull << 30), 0u);
    EXPECT_TRUE(h.soc().mmu().claims(high) && h.soc().mmu().claims(high + (1ull << 30) - 1));
    EXPECT_EQ(regs.get(sim::reg::TTBR1_EL1), pa(_ziv_page_table_pool));
}

}  // namespace
