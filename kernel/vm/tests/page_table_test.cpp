// The translation tables as the core would walk them: blocks and their
// split, descriptor bits of attribute words, rejected words and ranges,
// translation queries and the end of the table pool.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "ziv/abort.h"

namespace vm_test {
namespace {

constexpr uint64_t kOutput = 0x0000FFFFFFFFFFFFull & ~(kPage - 1);
constexpr uint64_t kDramBlock = 4 * kBlock;  // a block-aligned DRAM address
// General space of the low region, 4 MB above the image's link base.
constexpr uint64_t kLowScratch = ZIV_CONFIG_LINK_BASE + (4ull << 20);

uint64_t attribute_bits(uint64_t descriptor) { return descriptor & ~kOutput & ~3ull; }

TEST_F(VmTest, AlignedBlockRangeIsOneBlockAndOnePageProtectSplitsIt) {
    // 2 MB blocks of 512 pages with 4 KB pages, 32 MB blocks of 2048 with 16 KB.
    uint64_t va = 0;
    ziv_status_t mapped = ~0u, protected_ = ~0u;
    std::optional<ziv_test::Translation> block;
    uint32_t tables_before = 0, tables_after_map = 0, tables_after_split = 0;
    std::vector<uint32_t> attributes;
    run([&] {
        va = high().virtual_base + (512ull << 20);
        tables_before = _ziv_table_pool.used;
        mapped = ZIV_mmu_map(page(kDramBlock), page(va), kEntries, ZIV_VM_ATTR_IMAGE_DATA);
        tables_after_map = _ziv_table_pool.used;
        block = walk(va + 5 * kPage);
        protected_ = ZIV_mmu_protect(page(va) + 7, 1, 0x101);
        tables_after_split = _ziv_table_pool.used;
        for (uint64_t i = 0; i < kEntries; ++i) attributes.push_back(_ziv_mmu_get_attributes(page(va) + i, nullptr));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(mapped, ZIV_ST_OK);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->shift, kBlockShift);
    EXPECT_EQ(block->pa, kDramBlock + 5 * kPage);
    EXPECT_EQ(tables_after_map, tables_before);

    EXPECT_EQ(protected_, ZIV_ST_OK);
    EXPECT_EQ(tables_after_split, tables_before + 1);
    for (uint64_t i = 0; i < kEntries; ++i) {
        SCOPED_TRACE(i);
        auto t = walk(va + i * kPage);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->shift, kPageShift);
        EXPECT_EQ(t->pa, kDramBlock + i * kPage);  // the split keeps every physical page
        if (i == 7) {
            EXPECT_EQ(attributes[i], 0x181u);
            EXPECT_EQ(attribute_bits(t->descriptor), 0x60000000000680ull);  // read-only now
        } else {
            EXPECT_EQ(attributes[i], 0x19Bu);
            EXPECT_EQ(attribute_bits(t->descriptor), attribute_bits(block->descriptor));
        }
    }
}

TEST_F(VmTest, UnmapInsideABlockSplitsItAndEveryChangeIsInvalidatedOnAllCores) {
    // The last page of the block is entry kEntries - 1 of its split table:
    // the whole index width of the level (9 or 11 bits).
    uint64_t va = 0;
    uint64_t last_before = 0, last_after = 0, next_table = 0;
    size_t maintenance_from = 0;
    run([&] {
        va = high().virtual_base + (512ull << 20);
        ZIV_mmu_map(page(kDramBlock), page(va), 2 * kEntries, ZIV_VM_ATTR_IMAGE_DATA);
        last_before = ZIV_mmu_virt_to_phys(page(va) + kEntries - 1);
        next_table = ZIV_mmu_virt_to_phys(page(va) + kEntries);
        maintenance_from = h.soc().cpu(0).maintenance.size();
        ZIV_mmu_unmap(page(va) + 1, kEntries - 2);
        last_after = ZIV_mmu_virt_to_phys(page(va) + kEntries - 1);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(last_before, page(kDramBlock) + kEntries - 1);
    EXPECT_EQ(next_table, page(kDramBlock) + kEntries);
    EXPECT_EQ(last_after, last_before);
    auto first = walk(va), second_block = walk(va + kBlock);
    ASSERT_TRUE(first.has_value() && second_block.has_value());
    EXPECT_EQ(first->shift, kPageShift);          // split
    EXPECT_EQ(second_block->shift, kBlockShift);  // untouched
    for (uint64_t i = 1; i < kEntries - 1; ++i) EXPECT_FALSE(walk(va + i * kPage).has_value()) << i;

    // One broadcast invalidation per page the unmap wrote, none local.
    const auto& ops = h.soc().cpu(0).maintenance;
    std::vector<uint64_t> broadcast;
    bool local = false;
    for (size_t i = maintenance_from; i < ops.size(); ++i) {
        if (ops[i].kind == sim::MaintenanceOp::TlbiVaale1is) broadcast.push_back(ops[i].operand);
        local |= ops[i].kind == sim::MaintenanceOp::TlbiVae1 || ops[i].kind == sim::MaintenanceOp::TlbiVmalle1;
    }
    EXPECT_FALSE(local);
    ASSERT_EQ(broadcast.size(), kEntries - 2);
    EXPECT_EQ(broadcast.front(), va + kPage);
    EXPECT_EQ(broadcast.back(), va + (kEntries - 2) * kPage);
}

TEST_F(VmTest, AttributeWordsBecomeDescriptorBitsAndReadBack) {
    // Descriptor bits without type and address: AttrIndx 4:2, AP 7:6, SH 9:8,
    // AF 10, PXN 53, UXN 54, software 58:55.
    struct Case {
        uint32_t attributes;
        uint64_t bits;
        uint32_t read_back;  // the shareability a descriptor keeps is explicit
    } cases[] = {
        {0x11B, 0x60000000000640ull, 0x19B},              // read/write, never executable, outer shareable normal
        {0x12D, 0x000000000004C0ull, 0x16D},              // executable, non-shareable
        {0x21B, 0x60000000000444ull, 0x21B},              // device: shareability not kept
        {0x1C5, 0x00000000000780ull, 0x1C5},              // inner shareable, kernel executable
        {0x409, 0x600000000004C8ull, 0x409},              // inner non-cacheable, outer write-back
        {0x0500011B, 0x02E0000000000640ull, 0x0500019B},  // software bits 55-58
        {0x4003, 0x60000000000414ull, 0x4003},            // transient: attribute index 5
        {0x1B, 0x0ull, 0x0},                              // type 0: no mapping
        {0x100, 0x0ull, 0x0},                             // permission 0: no mapping
    };
    std::vector<ziv_status_t> statuses;
    std::vector<uint32_t> read_back;
    run([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            statuses.push_back(ZIV_mmu_map(page(kDramBlock) + i, page(kLowScratch) + i, 1, cases[i].attributes));
            read_back.push_back(_ziv_mmu_get_attributes(page(kLowScratch) + i, nullptr));
        }
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].attributes));
        EXPECT_EQ(statuses[i], ZIV_ST_OK);
        EXPECT_EQ(read_back[i], cases[i].read_back);
        auto t = walk(kLowScratch + i * kPage);
        if (cases[i].bits == 0) {
            EXPECT_FALSE(t.has_value());
            continue;
        }
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(attribute_bits(t->descriptor), cases[i].bits);
        EXPECT_EQ(t->pa, kDramBlock + i * kPage);
    }
}

TEST_F(VmTest, InvalidAttributeWordsAreRejectedAndChangeNothing) {
    const uint32_t words[] = {0x31B, 0x102, 0x101B, 0x13F, 0x180F};  // two types, bad codes, type 0x10
    std::vector<ziv_status_t> maps, protects;
    uint32_t kept = 0;
    run([&] {
        ZIV_mmu_map(page(kDramBlock), page(kLowScratch), 1, ZIV_VM_ATTR_IMAGE_DATA);
        for (uint32_t w : words) {
            maps.push_back(ZIV_mmu_map(page(kDramBlock), page(kLowScratch) + 1, 1, w));
            protects.push_back(ZIV_mmu_protect(page(kLowScratch), 1, w));
        }
        kept = _ziv_mmu_get_attributes(page(kLowScratch), nullptr);
    });
    for (size_t i = 0; i < std::size(words); ++i) {
        SCOPED_TRACE(std::to_string(words[i]));
        EXPECT_EQ(maps[i], ZIV_ST_INVALID_PARAMETER);
        EXPECT_EQ(protects[i], ZIV_ST_INVALID_PARAMETER);
    }
    EXPECT_FALSE(walk(kLowScratch + kPage).has_value());
    EXPECT_EQ(kept, 0x19Bu);
}

TEST_F(VmTest, RangesCrossingARegionsEndAreNotSupported) {
    struct Case {
        const char* what;
        uint64_t first, pages;
        ziv_status_t expected;
    };
    std::vector<Case> cases;
    std::vector<ziv_status_t> maps, unmaps, protects;
    run([&] {
        cases = {
            {"across the low region's end", page(region_end(low())) - 1, 2, ZIV_ST_NOT_SUPPORTED},
            {"the high region's last page", page(region_end(high())) - 1, 1, ZIV_ST_OK},
            {"across the high region's end", page(region_end(high())) - 3, 4, ZIV_ST_NOT_SUPPORTED},
            {"just below the high region", page(high().virtual_base) - 1, 2, ZIV_ST_NOT_SUPPORTED},
            {"between the regions", page(region_end(low())) + 16, 1, ZIV_ST_NOT_SUPPORTED},
        };
        for (const Case& c : cases) {
            maps.push_back(ZIV_mmu_map(page(kDramBlock), c.first, c.pages, ZIV_VM_ATTR_IMAGE_DATA));
            protects.push_back(ZIV_mmu_protect(c.first, c.pages, 0x101));
            unmaps.push_back(ZIV_mmu_unmap(c.first, c.pages));
        }
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(maps[i], cases[i].expected);
        EXPECT_EQ(protects[i], cases[i].expected);
        EXPECT_EQ(unmaps[i], cases[i].expected);
    }
}

TEST_F(VmTest, TranslationKeepsThePageOffsetAndEndsWithTheMapping) {
    struct Seen {
        ziv_status_t status;
        uint64_t pa;
        uint64_t page;
    };
    std::vector<Seen> before, after;
    run([&] {
        ZIV_mmu_map(page(kDramBlock), page(kLowScratch), 3, ZIV_VM_ATTR_IMAGE_DATA);
        auto look = [](std::vector<Seen>& out) {
            for (uint64_t i = 0; i < 3; ++i) {
                Seen s{};
                s.status = ZIV_vm_virt_to_phys(kLowScratch + i * kPage + 0x123, &s.pa);
                s.page = ZIV_mmu_virt_to_phys(page(kLowScratch) + i);
                out.push_back(s);
            }
        };
        look(before);
        ZIV_mmu_unmap(page(kLowScratch) + 1, 1);
        look(after);
    });
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(before[i].status, ZIV_ST_OK);
        EXPECT_EQ(before[i].pa, kDramBlock + i * kPage + 0x123);
        EXPECT_EQ(before[i].page, page(kDramBlock) + i);
    }
    EXPECT_EQ(after[0].pa, kDramBlock + 0x123);
    EXPECT_EQ(after[1].status, ZIV_ST_NOT_FOUND);
    EXPECT_EQ(after[1].page, ~0ull);
    EXPECT_EQ(after[2].pa, kDramBlock + 2 * kPage + 0x123);
}

TEST_F(VmTest, ImageAddressesTranslateThroughTheImagesOwnTables) {
    // The image runs at host addresses; its tables describe it at its link
    // addresses, and queries given either view agree. (Kernel code is host
    // code outside the image: only the image's own text part is described.)
    uint64_t text_pa = 0, data_pa = 0;
    uint32_t text_attributes = 0, data_attributes = 0;
    run([&] {
        ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(__ziv_header), &text_pa);
        ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(&_ziv_table_pool), &data_pa);
        text_attributes = _ziv_mmu_get_attributes(ZIV_mmu_page_for_ptr(__ziv_header), nullptr);
        data_attributes =
            _ziv_mmu_get_attributes(ZIV_mmu_page_for_address(ziv_link_address(__ziv_data_start)), nullptr);
    });
    EXPECT_EQ(text_pa, kLoad + ZIV_IMAGE_HEADER_OFFSET);
    EXPECT_EQ(data_pa, kLoad + ziv_image_offset(&_ziv_table_pool));
    EXPECT_EQ(text_attributes & ZIV_VM_PERM_MASK, ZIV_VM_PERM_KRX);  // the bootstrap's text template
    EXPECT_EQ(data_attributes & ZIV_VM_PERM_MASK, ZIV_VM_PERM_KRW);
}

TEST_F(VmTest, TransientTypeIsNormalMemoryOnlyWhileTransientsAreCacheable) {
    uint32_t readable_on = 9, readable_off = 9;
    uint64_t mair_off = 0;
    run([&] {
        ZIV_mmu_map(page(kDramBlock), page(kLowScratch), 1, 0x401B);
        readable_on = _ziv_vm_is_readable(kLowScratch);
        _ziv_mmu_set_transient_cacheable(0);
        readable_off = _ziv_vm_is_readable(kLowScratch);
        mair_off = ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1);
        _ziv_mmu_set_transient_cacheable(1);
    });
    EXPECT_EQ(readable_on, 1u);
    EXPECT_EQ(readable_off, 0u);
    EXPECT_EQ(mair_off, 0x000000004FF400FFull);
    EXPECT_EQ(h.soc().cpu(0).regs().get(sim::reg::MAIR_EL1), 0x0000FF004FF400FFull);
}

TEST_F(VmTest, ExhaustedTablePoolStopsTheSystem) {
    uint32_t free_tables = 0;
    int maps = 0;
    run([&] {
        free_tables = _ziv_table_pool.pages - _ziv_table_pool.used;
        // One page in each block-sized window of the high region takes one table each.
        for (uint64_t window = 0;; ++window, ++maps)
            ZIV_mmu_map(page(kDramBlock), page(high().virtual_base + window * kBlock), 1, ZIV_VM_ATTR_IMAGE_DATA);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_ABORT);
    EXPECT_EQ(maps, static_cast<int>(free_tables));
    std::string pool = std::to_string(ZIV_CONFIG_MMU_NUM_TABLES);
    EXPECT_EQ(h.halt_message(), "MMU out of tables: " + pool + "," + pool + ",0");
}

// A removal that leaves a pool table with no valid entry gives it back:
// its entry above reads invalid, a walk of every level at its address is
// invalidated, and the page serves the next table. A table that still maps
// something stays.
struct RemovalCase {
    const char* name;
    std::function<ziv_status_t(uint64_t va)> remove;
    friend std::ostream& operator<<(std::ostream& out, const RemovalCase& c) { return out << c.name; }
};

class TableGivenBack : public VmTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(TableGivenBack, WhenItsLastMappingGoes) {
    uint32_t before = 0, mapped = 0, after_first = 0, after_last = 0, remapped = 0;
    ziv_status_t first = ~0u, last = ~0u;
    std::vector<sim::MaintenanceOp> ops;
    uint64_t va = 0;
    run([&] {
        va = high().virtual_base + 3 * kBlock;  // a window nothing else maps
        before = _ziv_table_pool.used;
        ZIV_mmu_map(page(kDramBlock), page(va), 1, ZIV_VM_ATTR_IMAGE_DATA);
        ZIV_mmu_map(page(kDramBlock) + 1, page(va) + 9, 1, ZIV_VM_ATTR_IMAGE_DATA);
        mapped = _ziv_table_pool.used;
        first = GetParam().remove(va);
        after_first = _ziv_table_pool.used;
        h.soc().cpu(0).maintenance.clear();
        last = GetParam().remove(va + 9 * kPage);
        ops = h.soc().cpu(0).maintenance;
        after_last = _ziv_table_pool.used;
        ZIV_mmu_map(page(kDramBlock), page(va) + 3, 1, ZIV_VM_ATTR_IMAGE_DATA);
        remapped = _ziv_table_pool.used;
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(first, ZIV_ST_OK);
    EXPECT_EQ(last, ZIV_ST_OK);
    EXPECT_GT(mapped, before);
    EXPECT_EQ(after_first, mapped);  // page 9 still mapped
    EXPECT_EQ(after_last, before);
    EXPECT_EQ(remapped, mapped);
    bool walk_invalidated = false;
    for (const auto& op : ops) walk_invalidated |= op.kind == sim::MaintenanceOp::TlbiVaae1is && op.operand == va;
    EXPECT_TRUE(walk_invalidated);
    auto t = walk(va + 3 * kPage);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->pa, kDramBlock);
    EXPECT_FALSE(walk(va + 9 * kPage).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Removals, TableGivenBack,
    ::testing::Values(RemovalCase{"Unmap", [](uint64_t va) { return ZIV_mmu_unmap(page(va), 1); }},
                      RemovalCase{"MapWithNoAccess",
                                  [](uint64_t va) { return ZIV_mmu_map(page(kDramBlock), page(va), 1, 0); }},
                      RemovalCase{"ProtectToNoAccess", [](uint64_t va) { return ZIV_mmu_protect(page(va), 1, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Mappings made and removed at ever new addresses, many times the pool's
// tables: the pool never runs out and ends as it began.
TEST_F(VmTest, MappingsMadeAndRemovedAtNewAddressesNeverUseThePoolUp) {
    uint32_t before = 0, after = ~0u;
    uint64_t rounds = 0, windows = 0;
    run([&] {
        windows = std::min<uint64_t>(64, high().size_pages * kPage / kBlock);
        before = _ziv_table_pool.used;
        for (; rounds < 20 * windows; ++rounds) {
            uint64_t va = high().virtual_base + (rounds % windows) * kBlock + (rounds % 7) * kPage;
            // The kernel's own device windows stay.
            if (ZIV_mmu_virt_to_phys(page(va)) != ~0ull || ZIV_mmu_virt_to_phys(page(va) + 1) != ~0ull) continue;
            ZIV_mmu_map(page(kDramBlock), page(va), 2, ZIV_VM_ATTR_IMAGE_DATA);
            ZIV_mmu_unmap(page(va), 2);
        }
        after = _ziv_table_pool.used;
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_GT(windows, 4u * ZIV_CONFIG_MMU_NUM_TABLES);
    EXPECT_EQ(rounds, 20 * windows);
    EXPECT_EQ(after, before);
}

// The reporting map counts what the walk would take first: a map the pool
// still has tables for is made, the next one changes nothing and answers
// 0x80000005, and the system runs on.
TEST_F(VmTest, ReportingMapRefusesWhatThePoolCannotHold) {
    uint32_t free_tables = 0, left = ~0u;
    int maps = 0;
    ziv_status_t refused = 0, wide = 0;
    uint64_t refused_phys = 0;
    run([&] {
        free_tables = _ziv_table_pool.pages - _ziv_table_pool.used;
        uint64_t window = 0;
        // Two pages across a block boundary take two tables: refused with one left.
        for (; _ziv_table_pool.pages - _ziv_table_pool.used > 1; ++window, ++maps)
            if (_ziv_mmu_map_if_tables(page(kDramBlock), page(high().virtual_base + window * kBlock), 1,
                                       ZIV_VM_ATTR_IMAGE_DATA) != ZIV_ST_OK)
                break;
        uint64_t across = high().virtual_base + (window + 2) * kBlock - kPage;
        wide = _ziv_mmu_map_if_tables(page(kDramBlock), page(across), 2, ZIV_VM_ATTR_IMAGE_DATA);
        refused_phys = ZIV_mmu_virt_to_phys(page(across));
        left = _ziv_table_pool.pages - _ziv_table_pool.used;
        ZIV_mmu_map(page(kDramBlock), page(high().virtual_base + window * kBlock), 1, ZIV_VM_ATTR_IMAGE_DATA);
        ++maps;
        refused = _ziv_mmu_map_if_tables(page(kDramBlock), page(high().virtual_base + (window + 4) * kBlock), 1,
                                         ZIV_VM_ATTR_IMAGE_DATA);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(maps, static_cast<int>(free_tables));
    EXPECT_EQ(wide, ZIV_ST_NO_MEMORY);
    EXPECT_EQ(refused_phys, ~0ull);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(refused, ZIV_ST_NO_MEMORY);
}

}  // namespace
}  // namespace vm_test
