// Virtual regions: the default map, allocation and freeing of blocks,
// device windows, region additions and the export regions, and the
// address queries.
#include <algorithm>
#include <string>
#include <vector>

#include "vm/vm_internal.h"
#include "vm_fixture.h"
#include "ziv/device.h"

namespace vm_test {
namespace {

constexpr uint64_t kMb = 1ull << 20;
constexpr uint64_t kConsole = sim::KernelBoard::kDebugConsoleBase;

// Returns the kernel's live slot, not a copy, so a read after run shows the state the body left
// behind. The kind is used as an index without a range check; pass one of the nine kinds.
const ziv_vm_vregion& region(uint32_t kind) { return _ziv_vm_virtual_regions[kind]; }

// The blocks of a region in list order: {first page, pages, free, references}.
struct BlockView {
    // Both are counted in pages, so a block's address is base * kPage and a 16 MB block has 4096
    // pages at 4 KB or 1024 at 16 KB.
    uint64_t base, pages;
    bool free;
    // A free block has 0 and a fresh allocation 1; the expected lists rely on that pairing with
    // the free flag.
    uint64_t refs;
    bool operator==(const BlockView&) const = default;
};
// Copies the list, so a test can call it between two steps inside run and compare the snapshots
// after the core has stopped. The list is circular and starts at its head, which is why the loop
// tests for the head after stepping; a region without blocks has a null head and gives an empty
// vector.
std::vector<BlockView> blocks(uint32_t kind) {
    std::vector<BlockView> out;
    const ziv_vm_block* b = region(kind).map;
    if (!b) return out;
    do {
        out.push_back({b->base, _vm_block_get_size(b), ziv_vm_block_is_free(b), b->refcount});
        b = b->next;
    } while (b != region(kind).map);
    return out;
}

// An empty body is enough here, because the regions under test are laid out by the boot itself.
// The high ranges follow each other without gaps: 144 + 32 = 176, + 16 = 192, and the 512 MB
// device region ends at 704 MB, which is why later tests place their own ranges from there up.
TEST_F(VmTest, DefaultMapDescribesTheImageAndLaysOutBothRegions) {
    run([] {});
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // Rounded up, so a last page that is partly filled still belongs to the image data: with 4 KB
    // pages an end at 0x5001 gives page 6. The general region starts at this same page.
    uint64_t data_end = (ziv_link_address(__stop___zerofill) + kPage - 1) / kPage;
    struct Span {
        uint32_t kind;
        uint64_t base, pages;
    } expected[] = {
        // Without its first page when linked at 0 (the null page).
        {ZIV_VM_REGION_IMAGE_TEXT, page(ZIV_CONFIG_LINK_BASE) + ZIV_IMAGE_LINKED_AT_ZERO,
         ziv_image_offset(__ziv_text_end) / kPage - ZIV_IMAGE_LINKED_AT_ZERO},
        {ZIV_VM_REGION_IMAGE_DATA, page(ziv_link_address(__ziv_data_start)),
         data_end - page(ziv_link_address(__ziv_data_start))},
        // Up to the bootstrap's self-map window in the low region's last link
        // slot (2 MB with 4 KB pages), or 32 MB when that comes first (16 KB).
        {ZIV_VM_REGION_GENERAL, data_end, std::min(page(15 * kBlock), data_end + page(32 * kMb)) - data_end},
        {ZIV_VM_REGION_SHARED, page(high().virtual_base), 144 * kMb / kPage},
        {ZIV_VM_REGION_WINDOW_2, page(high().virtual_base + 144 * kMb), 32 * kMb / kPage},
        {ZIV_VM_REGION_WINDOW_4, page(high().virtual_base + 176 * kMb), 16 * kMb / kPage},
        {ZIV_VM_REGION_DEVICE, page(high().virtual_base + 192 * kMb), 512 * kMb / kPage},  // 1 GB does not fit
        {ZIV_VM_REGION_EXPORT_DATA, 0, 0},                                                 // nor does kind 5
        {ZIV_VM_REGION_EXPORT_CODE, 0, 0},
    };
    for (const Span& s : expected) {
        SCOPED_TRACE(s.kind);
        EXPECT_EQ(region(s.kind).base, s.base);
        EXPECT_EQ(region(s.kind).size, s.pages);
    }
}

// The results start at values the expectations reject, so a body that stops early cannot pass.
TEST_F(VmTest, ExactFitLeavesNoEmptyBlockAndFreeingRestoresTheRegion) {
    uint64_t whole = 0, more = 1;
    std::vector<BlockView> used, freed;
    ziv_status_t status = ~0u;
    run([&] {
        // The request equals the single free block, so the allocator marks that block used without
        // splitting off a remainder of zero pages.
        whole = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_WINDOW_4, 16 * kMb);
        used = blocks(ZIV_VM_REGION_WINDOW_4);
        // One byte still needs a whole page, and with no free block left the answer is address 0.
        more = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_WINDOW_4, 1);
        // The block is its own neighbour on both sides here, so the merge has nothing to join and
        // the same node becomes free again.
        status = _ziv_vm_free_range(whole, 16 * kMb);
        freed = blocks(ZIV_VM_REGION_WINDOW_4);
    });
    uint64_t base = region(ZIV_VM_REGION_WINDOW_4).base;
    EXPECT_EQ(whole, base * kPage);
    EXPECT_EQ(used, (std::vector<BlockView>{{base, 16 * kMb / kPage, false, 1}}));
    EXPECT_EQ(more, 0u);
    EXPECT_EQ(status, ZIV_ST_OK);
    EXPECT_EQ(freed, (std::vector<BlockView>{{base, 16 * kMb / kPage, true, 0}}));
}

// Offsets in pages after the five takes: 0 used, 1-3 the three, 4 used, 5-6 the two, 7 used, and
// the free tail from 8. Freeing the two larger ones leaves holes of 3 and 2 pages beside the tail.
TEST_F(VmTest, AllocationTakesTheSmallestFreeBlockThatFits) {
    uint64_t base = 0, two = 0, one = 0;
    std::vector<BlockView> after;
    run([&] {
        auto take = [](uint64_t pages) { return ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_WINDOW_4, pages * kPage); };
        base = take(1);
        uint64_t three = take(3);
        // This page and the one taken after second_two are never freed. They keep the holes apart:
        // without them the freed ranges would merge with each other or with the tail, and there
        // would be no choice of size to test.
        take(1);
        uint64_t second_two = take(2);
        take(1);
        _ziv_vm_free_range(three, 3 * kPage);
        _ziv_vm_free_range(second_two, 2 * kPage);
        two = take(2);  // the 2-page hole, not the 3-page one before it
        // Splitting the hole at page 1 hands out its front and leaves pages 2-3 as a free block of
        // 2.
        one = take(1);  // the 3-page hole is now the smallest that fits
        after = blocks(ZIV_VM_REGION_WINDOW_4);
    });
    uint64_t b = base / kPage;
    EXPECT_EQ(two, (b + 5) * kPage);
    EXPECT_EQ(one, (b + 1) * kPage);
    EXPECT_EQ(after, (std::vector<BlockView>{{b, 1, false, 1},
                                             {b + 1, 1, false, 1},
                                             {b + 2, 2, true, 0},
                                             {b + 4, 1, false, 1},
                                             {b + 5, 2, false, 1},
                                             {b + 7, 1, false, 1},
                                             {b + 8, 16 * kMb / kPage - 8, true, 0}}));
}

// The 8 pages go back in three steps: the middle pair first, then the front, then the back, so
// that the cut and the merges in both directions are exercised.
TEST_F(VmTest, FreeingPartOfAnAllocationSplitsItAndFreeNeighboursMerge) {
    std::vector<BlockView> middle, all;
    std::vector<ziv_status_t> statuses;
    uint64_t still_mapped = 0;
    run([&] {
        uint64_t a = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_WINDOW_4, 8 * kPage);
        // Maps physical pages 16 to 23 behind the range, so page 4 must still answer 20 after the
        // pages before it are freed.
        ZIV_mmu_map(16, ZIV_mmu_page_for_address(a), 8, ZIV_VM_ATTR_IMAGE_DATA);
        // Unaligned on purpose: the range runs from 0x10 into page 2 to 0x11 bytes before page 4,
        // so it touches pages 2 and 3 and both are freed whole. The used parts on either side
        // become blocks of their own with one reference each.
        statuses.push_back(_ziv_vm_free_range(a + 2 * kPage + 0x10, 2 * kPage - 0x20));
        middle = blocks(ZIV_VM_REGION_WINDOW_4);
        still_mapped = ZIV_mmu_virt_to_phys(ZIV_mmu_page_for_address(a) + 4);
        // Merges forward with the free pair into pages 0-3. The list's previous block is the free
        // tail, reached around the circle, but it lies at a higher address and is not joined.
        statuses.push_back(_ziv_vm_free_range(a, 2 * kPage));
        // Free on both sides now: it joins pages 0-3 before it and then the tail after it, which
        // leaves a single block.
        statuses.push_back(_ziv_vm_free_range(a + 4 * kPage, 4 * kPage));
        all = blocks(ZIV_VM_REGION_WINDOW_4);
        for (uint64_t i = 0; i < 8; ++i) statuses.push_back(ZIV_vm_virt_to_phys(a + i * kPage, nullptr));
    });
    uint64_t b = region(ZIV_VM_REGION_WINDOW_4).base;
    EXPECT_EQ(
        middle,
        (std::vector<BlockView>{
            {b, 2, false, 1}, {b + 2, 2, true, 0}, {b + 4, 4, false, 1}, {b + 8, 16 * kMb / kPage - 8, true, 0}}));
    EXPECT_EQ(still_mapped, 20u);
    EXPECT_EQ(all, (std::vector<BlockView>{{b, 16 * kMb / kPage, true, 0}}));
    std::vector<ziv_status_t> expected(3, ZIV_ST_OK);
    expected.insert(expected.end(), 8, ZIV_ST_NOT_FOUND);  // every freed page is unmapped
    EXPECT_EQ(statuses, expected);
}

// Each refusal comes before the reference count is touched, so the failed attempts leave both
// allocations intact and the later free of `a` still succeeds.
TEST_F(VmTest, FreeRefusesWhatIsNotOneAllocation) {
    std::vector<ziv_status_t> statuses;
    run([&] {
        uint64_t a = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_WINDOW_4, kPage);
        uint64_t b = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_WINDOW_4, kPage);
        statuses.push_back(_ziv_vm_free_range(0x10, 4));           // no region there
        // The page is found in a used block, but that block ends after one page and a range may
        // not run on into the next one.
        statuses.push_back(_ziv_vm_free_range(a, 2 * kPage));      // two allocations
        statuses.push_back(_ziv_vm_free_range(b + kPage, kPage));  // free space
        statuses.push_back(_ziv_vm_free_range(a, kPage));
        statuses.push_back(_ziv_vm_free_range(a, kPage));  // twice
    });
    EXPECT_EQ(statuses, (std::vector<ziv_status_t>{ZIV_ST_INVALID_PARAMETER, ZIV_ST_NOT_FOUND, ZIV_ST_NOT_ACTIVE,
                                                   ZIV_ST_OK, ZIV_ST_NOT_ACTIVE}));
}

// The second request falls inside the registers already mapped, so it adds a reference instead of
// a block. The window must outlive the first free and vanish with the second.
TEST_F(VmTest, DeviceWindowsOnTheSameRegistersShareOneBlock) {
    uint64_t first = 0, second = 0, other = 0, pa = 0;
    ziv_status_t free_first = ~0u, free_second = ~0u, after = ~0u;
    uint32_t attributes = 0;
    run([&] {
        first = _ziv_vm_map_region(kConsole, 0x10);
        second = _ziv_vm_map_region(kConsole + 4, 4);
        // 64 KB away, which is another page at either page size, so it cannot share the block.
        other = _ziv_vm_map_region(kConsole + 0x10000, 4);
        attributes = _ziv_mmu_get_attributes(ZIV_mmu_page_for_address(first), nullptr);
        free_first = _ziv_vm_free_range(first, 0x10);
        ZIV_vm_virt_to_phys(second, &pa);
        // Writes through the window after one of its two references is gone; the text reaching the
        // console shows that the mapping still works, not just that a lookup answers. `second - 4`
        // is the register at kConsole.
        for (char c : std::string("through the window\n")) ZIV_reg_write32(second - 4, static_cast<uint8_t>(c));
        free_second = _ziv_vm_free_range(second, 4);
        after = ZIV_vm_virt_to_phys(first, nullptr);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const ziv_vm_vregion& windows = region(ZIV_VM_REGION_DEVICE);
    EXPECT_GE(first / kPage, windows.base);
    EXPECT_LT(first / kPage, windows.base + windows.size);
    EXPECT_EQ(first % kPage, kConsole % kPage);
    EXPECT_EQ(second, first + 4);
    EXPECT_NE(other / kPage, first / kPage);
    EXPECT_EQ(attributes, ZIV_VM_ATTR_DEVICE);
    EXPECT_EQ(free_first, 4u);  // only the count dropped
    EXPECT_EQ(pa, kConsole + 4);
    EXPECT_EQ(h.console().back(), "through the window");
    EXPECT_EQ(free_second, ZIV_ST_OK);
    EXPECT_EQ(after, ZIV_ST_NOT_FOUND);
}

TEST_F(VmTest, RegionAddRefusesBadKindsForeignRangesAndOverlaps) {
    std::vector<ziv_status_t> statuses;
    std::vector<BlockView> shared;
    uint64_t span_base = 0, span_size = 0;
    run([&] {
        // Past the end of the default device region (192 + 512 = 704 MB), so no block is there
        // yet.
        uint64_t free_high = page(high().virtual_base + 800 * kMb);
        statuses.push_back(_ziv_vm_region_add(9, free_high, 16));
        statuses.push_back(_ziv_vm_region_add(ZIV_VM_REGION_SHARED, page(1ull << 40), 16));
        // Starts 8 pages before the end of the high region and runs 8 past it: a range that is
        // partly covered is refused as a whole.
        statuses.push_back(_ziv_vm_region_add(ZIV_VM_REGION_SHARED, page(region_end(high())) - 8, 16));
        // 150 MB lies in WINDOW_2 (144 to 176 MB). The overlap check looks at the blocks of all
        // kinds, so asking for another kind does not help.
        statuses.push_back(_ziv_vm_region_add(ZIV_VM_REGION_GENERAL, page(high().virtual_base + 150 * kMb), 16));
        // Adds to the shared region, which already has a block, so this takes the path that
        // inserts a second, separate one.
        statuses.push_back(_ziv_vm_export(free_high, 16));
        shared = blocks(ZIV_VM_REGION_SHARED);
        span_base = region(ZIV_VM_REGION_SHARED).base;
        span_size = region(ZIV_VM_REGION_SHARED).size;
    });
    EXPECT_EQ(statuses, (std::vector<ziv_status_t>{ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER,
                                                   ZIV_ST_INVALID_PARAMETER, ZIV_ST_ALREADY_ATTACHED, ZIV_ST_OK}));
    uint64_t base = page(high().virtual_base);
    uint64_t added = page(high().virtual_base + 800 * kMb);
    EXPECT_EQ(shared, (std::vector<BlockView>{{base, 144 * kMb / kPage, true, 0}, {added, 16, true, 0}}));
    EXPECT_EQ(span_base, base);
    // With 4 KB pages the span is 204800 + 16 pages while the two blocks hold 36864 + 16.
    // Allocation works from the blocks, so the gap is never handed out, although other regions lie
    // in it.
    EXPECT_EQ(span_size, added + 16 - base);  // the span covers the gap
}

TEST_F(VmTest, ExportRegionsHandOutNoAddressesAndMapOnlyThroughProtect) {
    uint64_t data_va = 0, code_va = 0, handed = 1;
    std::vector<ziv_status_t> statuses;
    uint32_t data_attributes = 0, code_attributes = 0;
    run([&] {
        data_va = high().virtual_base + 704 * kMb;
        code_va = high().virtual_base + 720 * kMb;
        statuses.push_back(_ziv_vm_region_add(ZIV_VM_REGION_EXPORT_DATA, page(data_va), 4));
        statuses.push_back(_ziv_vm_region_add(ZIV_VM_REGION_EXPORT_CODE, page(code_va), 4));
        // The no-allocation flag set when the region was added refuses this before the list is
        // searched, even though 4 pages are free.
        handed = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_EXPORT_DATA, kPage);
        statuses.push_back(_ziv_vm_protect(page(data_va), 32, 4));
        // Maps pages 1 and 2 of the code range to physical pages 40 and 41, so the walk of page 2
        // at the end must find 41.
        statuses.push_back(_ziv_vm_protect(page(code_va) + 1, 40, 2));
        // The shared region is not an export region, so the same call is refused there.
        statuses.push_back(_ziv_vm_protect(page(region(ZIV_VM_REGION_SHARED).base * kPage), 32, 1));
        data_attributes = _ziv_mmu_get_attributes(page(data_va) + 3, nullptr);
        code_attributes = _ziv_mmu_get_attributes(page(code_va) + 2, nullptr);
    });
    EXPECT_EQ(handed, 0u);
    EXPECT_EQ(region(ZIV_VM_REGION_EXPORT_DATA).kind, ZIV_VM_REGION_EXPORT_DATA | ZIV_VM_REGION_NO_ALLOC);
    EXPECT_EQ(statuses,
              (std::vector<ziv_status_t>{ZIV_ST_OK, ZIV_ST_OK, ZIV_ST_OK, ZIV_ST_OK, ZIV_ST_INVALID_PARAMETER}));
    EXPECT_EQ(data_attributes, 0x19Bu);  // 0x11B as a descriptor keeps it
    EXPECT_EQ(code_attributes, 0x16Du);  // 0x12D
    EXPECT_EQ(walk(code_va + 2 * kPage)->pa, 41 * kPage);
}

TEST_F(VmTest, AddressQueriesFollowTheMappingsAndTheRegions) {
    // One address with the three answers expected for it; `what` names the case in a failure
    // message.
    struct Query {
        const char* what;
        uint64_t address;
        uint32_t readable, executable, in_region;
    };
    std::vector<Query> queries;
    std::vector<std::vector<uint32_t>> answers;
    run([&] {
        uint64_t window = _ziv_vm_map_region(kConsole, 4);
        // Allocated but never mapped: it is in a region because that query goes by the region's
        // span, while the readable query answers 0.
        uint64_t unmapped = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kPage);
        queries = {
            {"image text", reinterpret_cast<uint64_t>(__ziv_header), 1, 1, 1},
            {"image data", reinterpret_cast<uint64_t>(&_ziv_table_pool), 1, 0, 1},
            {"device window", window, 0, 0, 1},
            {"unmapped general space", unmapped, 0, 0, 1},
            {"null page", 0x10, 0, 0, 0},
        };
        // Asked inside the body, while the window and the allocation exist, and in list order, so
        // answers[i] belongs to queries[i].
        for (const Query& q : queries)
            answers.push_back(
                {_ziv_vm_is_readable(q.address), _ziv_vm_is_executable(q.address), _ziv_vm_in_region(q.address)});
    });
    for (size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i].what);
        EXPECT_EQ(answers[i],
                  (std::vector<uint32_t>{queries[i].readable, queries[i].executable, queries[i].in_region}));
    }
}

}  // namespace
}  // namespace vm_test
