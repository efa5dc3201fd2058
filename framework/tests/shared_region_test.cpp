// The media bus's blocks placed in a region two images share: a handle
// names the block's place in the region, and a remap believes it only when
// the block's header there says the same.
#include <cstring>

#include "fixture.h"
#include "framework/ipc/shared_blocks.h"

namespace fwtest {
namespace {

constexpr uint64_t kRegionBytes = 0x10000;
constexpr uint64_t kLocalOffset = 0x1000, kLocalBytes = 0x3000;

struct alignas(64) Region {
    uint8_t bytes[kRegionBytes];
};

TEST(SharedRegionBlocks, HandlesNameHeaderCheckedPlacesInTheRegion) {
    Framework f;
    static Region region;
    uint32_t h1 = 0, h2 = 0, hFull = 99;
    void *b1 = nullptr, *b2 = nullptr, *full = nullptr, *reused = nullptr;
    void *remap1 = nullptr, *forged = nullptr, *outside = nullptr, *afterFree = nullptr;
    uint64_t size1 = 0;
    f.run([&] {
        CMediaBusBlocks::UseRegion(region.bytes, kRegionBytes, kLocalOffset, kLocalBytes);
        b1 = CMediaBusBlocks::Malloc(100, 0, nullptr, &h1, 0);
        b2 = CMediaBusBlocks::Malloc(0x1000, 0, nullptr, &h2, 0);
        full = CMediaBusBlocks::Malloc(0x2000, 0, nullptr, &hFull, 0);  // past this side's part
        remap1 = CMediaBusBlocks::Remap(h1, &size1);
        forged = CMediaBusBlocks::Remap(h1 + 1, nullptr);  // inside block 1, no header there
        outside = CMediaBusBlocks::Remap(static_cast<uint32_t>(kRegionBytes / 64), nullptr);
        CMediaBusBlocks::Free(b1);
        afterFree = CMediaBusBlocks::Remap(h1, nullptr);
        uint32_t h3 = 0;
        reused = CMediaBusBlocks::Malloc(64, 0, nullptr, &h3, 0);  // the freed place again
        CMediaBusBlocks::Free(reused);
        CMediaBusBlocks::Free(b2);
        CMediaBusBlocks::UseRegion(nullptr, 0, 0, 0);
    });
    const auto* base = region.bytes;
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b1), base + kLocalOffset + 64);  // after its header granule
    EXPECT_EQ(uint64_t{h1} * 64, kLocalOffset + 64);
    EXPECT_GE(static_cast<uint8_t*>(b2), static_cast<uint8_t*>(b1) + 128);  // no overlap with block 1
    EXPECT_EQ(full, nullptr);
    EXPECT_EQ(hFull, 0u);
    EXPECT_EQ(remap1, b1);
    EXPECT_EQ(size1, 100u);
    EXPECT_EQ(forged, nullptr);
    EXPECT_EQ(outside, nullptr);
    EXPECT_EQ(afterFree, nullptr);
    EXPECT_EQ(reused, b1);
}

}  // namespace
}  // namespace fwtest
