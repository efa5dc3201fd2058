// "SHAREDMALLOC" answers of the shared host rings: allocations, frees and,
// when the host knows blocks by handle, remaps.
#include <gtest/gtest.h>

#include "sim/board/kernel_board.h"
#include "sim/host/framework_host_rings.h"

namespace sim {
namespace {

using namespace fwire;

// The region a host gave in its boot block.
constexpr uint64_t kShared = 0x0E000000ull, kSharedBytes = 0x00400000ull;

struct Ring {
    static constexpr uint64_t kAt = kShared + 0x1000;
    static constexpr uint32_t kDepth = 4;
    KernelBoard board;
    FrameworkHostRings rings{board.soc().dram(), kWideEntry};
    uint32_t read = 0, posted = 0;
    uint64_t next = kShared + 0x10000;
    Ring() {
        rings.set_region(kShared, kSharedBytes);
        for (uint32_t i = 0; i < kDepth; ++i) rings.set_field(kAt + i * kRingEntryBytes, kWideEntry.address, kOwnerBit);
    }
    uint64_t entry(uint32_t i) const { return kAt + (i % kDepth) * kRingEntryBytes; }
    void post(uint64_t address, uint64_t length, uint64_t argument) {
        const uint64_t e = entry(posted++);
        rings.set_field(e, kWideEntry.length, length);
        rings.set_field(e, kWideEntry.argument, argument);
        rings.set_field(e, kWideEntry.address, address);
    }
    std::vector<FrameworkHostRings::Allocation> serve(const FrameworkHostRings::Remap& remap) {
        std::vector<FrameworkHostRings::Allocation> seen;
        rings.serve_allocations(
            kAt, kDepth, &read, &next, [&](const auto& a) { seen.push_back(a); }, remap);
        return seen;
    }
};

TEST(FrameworkHostRings, RemapAnswersTheBlockOfAKnownHandleAndZeroOtherwise) {
    const uint64_t block = kShared + 0x40000;
    auto remap = [&](uint32_t handle, uint64_t* address, uint64_t* size) {
        if (handle == 0x1000) *address = block, *size = 0x2000;
        else if (handle == 0x2000) *address = kShared + kSharedBytes, *size = 0x1000;  // past the region
        else return false;
        return true;
    };
    Ring r;
    r.post(0, 0, 0x1000);  // remap, known
    r.post(0, 0, 0x77);    // remap, unknown
    r.post(0, 0, 0x2000);  // remap of a block outside the region
    r.post(block, 0, 0);   // the unmap: a free
    const auto seen = r.serve(remap);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].remap && !seen[0].free);
    EXPECT_EQ(r.rings.field(r.entry(0), kWideEntry.address), block | kOwnerBit);
    EXPECT_EQ(r.rings.field(r.entry(0), kWideEntry.length), 0x2000u);
    for (uint32_t i : {1u, 2u}) {
        EXPECT_TRUE(seen[i].remap);
        EXPECT_EQ(r.rings.field(r.entry(i), kWideEntry.address), kOwnerBit) << i;
        EXPECT_EQ(r.rings.field(r.entry(i), kWideEntry.length), 0u) << i;
    }
    EXPECT_TRUE(seen[3].free && !seen[3].remap);
    EXPECT_EQ(seen[3].freed, block);
    EXPECT_EQ(r.next, kShared + 0x10000);  // nothing allocated
}

// A host with no handles keeps the old reading: an empty request is a free.
TEST(FrameworkHostRings, WithoutRemapAnEmptyRequestStaysAFreeAndAllocationsTakePages) {
    Ring r;
    r.post(0, 0, 0x1000);
    r.post(0, 100, 0x54455354);
    const auto seen = r.serve(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].free && !seen[0].remap);
    EXPECT_FALSE(seen[1].free);
    EXPECT_EQ(seen[1].answer, kShared + 0x10000);
    EXPECT_EQ(r.next, kShared + 0x11000);
}

// A host that runs for long frees and asks again: freed room is taken
// again, joined with its free neighbours; a free of an address never
// handed out, or a second free, makes no room.
TEST(FrameworkHostRings, FreedBlocksAreTakenAgainAndStrayFreesMakeNoRoom) {
    Ring r;
    const uint64_t a = kShared + 0x10000, b = a + 0x3000, c = b + 0x1000;
    r.post(0, 0x3000, 1);
    r.post(0, 0x800, 2);  // a page
    r.post(0, 0x2000, 3);
    auto seen = r.serve(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].answer, a);
    EXPECT_EQ(seen[1].answer, b);
    EXPECT_EQ(seen[2].answer, c);
    r.post(a, 0, 0);
    r.post(b, 0, 0);
    r.post(kShared + 0x50000, 0, 0);  // never handed out
    r.post(a, 0, 0);                  // freed already
    EXPECT_EQ(r.serve(nullptr).size(), 4u);
    r.post(0, 0x4000, 4);  // fits the joined room of a and b
    r.post(0, 0x1000, 5);  // nothing freed is left: from the end
    r.post(0, 0x1000, 6);
    seen = r.serve(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].answer, a);
    EXPECT_EQ(seen[1].answer, c + 0x2000);
    EXPECT_EQ(seen[2].answer, c + 0x3000);
    EXPECT_EQ(r.rings.field(r.entry(7), kWideEntry.address), a | kOwnerBit);  // the ring holds the answer
    EXPECT_EQ(r.next, c + 0x4000);
}

}  // namespace
}  // namespace sim
