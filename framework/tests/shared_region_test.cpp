// The placement of blocks in a region two images share: a handle names the
// block's place, and a remap believes it only while the header table there
// says the same; each side allocates in its own part and finds the other's.
#include <cstring>

#include "fixture.h"
#include "framework/sharedmem/shared_region_host.h"

namespace fwtest {
namespace {

constexpr uint64_t kRegionBytes = 0x40000, kTable = 0x1000, kPage = 0x4000;
constexpr uint64_t kLeftPart = 0x4000, kRightPart = 0x20000, kPartBytes = 0xC000;  // three pages each

struct alignas(kPage) Region {
    uint8_t bytes[kRegionBytes];
};

TEST(SharedRegionBlocks, HandlesNameHeaderCheckedPlacesSeenByBothSides) {
    Framework f;
    static Region region;
    struct {
        uint8_t *a = nullptr, *b = nullptr, *c = nullptr, *full = nullptr, *reused = nullptr;
        uint8_t *seen = nullptr, *forged = nullptr, *outside = nullptr, *afterFree = nullptr, *cSeen = nullptr;
        uint32_t ha = 0, hb = 0, hc = 0, hFull = 99;
        uint64_t sizeA = 0, sizeSeen = 0;
        CSharedRegionBlocks::eRelease peerFree{}, unmap{}, free{}, again{}, stray{}, lateUnmap{}, cFree{};
    } r;
    f.run([&] {
        CSharedRegionBlocks left(region.bytes, kRegionBytes, kTable, kLeftPart, kPartBytes, kPage);
        CSharedRegionBlocks right(region.bytes, kRegionBytes, kTable, kRightPart, kPartBytes, kPage);
        r.a = left.Allocate(100, &r.ha, &r.sizeA);
        r.b = left.Allocate(kPage + 1, &r.hb, nullptr);  // two pages: the part is full
        r.full = left.Allocate(1, &r.hFull, nullptr);
        r.c = right.Allocate(1, &r.hc, nullptr);
        r.seen = right.Remap(r.ha, &r.sizeSeen);
        r.forged = right.Remap(r.ha + 1, nullptr);  // inside block a, no header of its own
        r.outside = right.Remap(static_cast<uint32_t>(kRegionBytes / 64), nullptr);
        r.peerFree = right.Release(r.a);  // undoes the remap only
        r.stray = right.Release(r.a);     // no remap left: not its block to free
        r.unmap = left.Release(r.c);      // never remapped on the left
        r.free = left.Release(r.a);
        r.afterFree = right.Remap(r.ha, nullptr);
        r.again = left.Release(r.a);
        // The owner frees first, the peer's unmap comes after.
        r.cSeen = left.Remap(r.hc, nullptr);
        r.cFree = right.Release(r.c);
        r.lateUnmap = left.Release(r.c);
        uint32_t h = 0;
        r.reused = left.Allocate(kPage, &h, nullptr);  // the freed place again
    });
    const uint8_t* base = region.bytes;
    EXPECT_EQ(r.a, base + kLeftPart);
    EXPECT_EQ(uint64_t{r.ha} * 64, kLeftPart);
    EXPECT_EQ(r.sizeA, kPage);
    EXPECT_EQ(r.b, base + kLeftPart + kPage);
    EXPECT_EQ(r.full, nullptr);
    EXPECT_EQ(r.hFull, 99u);
    EXPECT_EQ(r.c, base + kRightPart);
    EXPECT_EQ(r.seen, r.a);
    EXPECT_EQ(r.sizeSeen, kPage);
    EXPECT_EQ(r.forged, nullptr);
    EXPECT_EQ(r.outside, nullptr);
    EXPECT_EQ(r.peerFree, CSharedRegionBlocks::eReleaseUnmapped);
    EXPECT_EQ(r.stray, CSharedRegionBlocks::eReleaseRefused);
    EXPECT_EQ(r.unmap, CSharedRegionBlocks::eReleaseRefused);
    EXPECT_EQ(r.free, CSharedRegionBlocks::eReleaseFreed);
    EXPECT_EQ(r.afterFree, nullptr);  // a freed block's handle no longer remaps
    EXPECT_EQ(r.again, CSharedRegionBlocks::eReleaseRefused);
    EXPECT_EQ(r.cSeen, r.c);
    EXPECT_EQ(r.cFree, CSharedRegionBlocks::eReleaseFreed);
    EXPECT_EQ(r.lateUnmap, CSharedRegionBlocks::eReleaseUnmapped);
    EXPECT_EQ(r.reused, r.a);
}

TEST(SharedRegionBlocks, LayoutsThatDoNotFitAreRefused) {
    Framework f;
    static Region region;
    struct Case {
        uint64_t table, local, bytes, page;
    };
    const Case cases[] = {
        {kTable, kLeftPart + 64, kPartBytes, kPage},        // part off the page grid
        {kTable, kLeftPart, kRegionBytes, kPage},           // part past the region
        {kLeftPart, kLeftPart, kPartBytes, kPage},          // table inside the part
        {kRegionBytes - 16, kLeftPart, kPartBytes, kPage},  // table past the region
        {kTable, kLeftPart, kPartBytes, 100},               // page not whole granules
    };
    bool usable[std::size(cases)] = {};
    uint8_t* got[std::size(cases)] = {};
    f.run([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            CSharedRegionBlocks blocks(region.bytes, kRegionBytes, c.table, c.local, c.bytes, c.page);
            usable[i] = blocks.Usable();
            got[i] = blocks.Allocate(1, nullptr, nullptr);
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(usable[i]) << "case " << i;
        EXPECT_EQ(got[i], nullptr) << "case " << i;
    }
}

}  // namespace
}  // namespace fwtest
