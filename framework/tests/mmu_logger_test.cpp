// The wiring registry on its own (no mapping): reference counts, parents
// and the pages two ranges share.
#include "fixture.h"
#include "framework/mmu/mmu.h"

namespace fwtest {
namespace {

constexpr size_t kPage = 16384;

const uint8_t* at(uint64_t a) { return reinterpret_cast<const uint8_t*>(a); }

TEST(MmuLogger, RegistryCountsParentsAndSharedPages) {
    Framework f;
    uint32_t s[8] = {};
    size_t refs = 0, children = 0, childParent = 0, used = 0, baseLength = 0;
    int covered = 0, partial = 0;
    f.run([&] {
        CMMULogger log(true, kPage);
        const uint64_t base = 0x10000000;
        s[0] = log.LogEnter(eLogWired, at(base), at(base), 8 * kPage, kMmuBaseRegion, 0);  // new base region
        s[1] = log.LogEnter(eLogWired, at(base + 100), at(base + 100), 50, 0, 0);          // inside it
        children = log.Entry(0).children;
        childParent = log.Entry(1).parent;
        // Two buffers outside the region sharing a page.
        const uint64_t b1 = 0x20000000, b2 = b1 + kPage + 64;
        s[2] = log.LogEnter(eLogWired, at(b1), at(b1), kPage + 64, 0, 0);
        s[3] = log.LogEnter(eLogWired, at(b2), at(b2), kPage, 0, 0);  // shares b1's last page
        s[4] = log.LogEnter(eLogWired, at(b2), at(b2), kPage, 0, 0);  // exactly again: counted
        refs = log.Entry(3).refCount;
        s[5] = log.LogEnter(eLogUnwired, at(b2), at(b2), kPage, 0, 0);               // one reference left
        s[6] = log.LogEnter(eLogUnwired, at(b2), at(b2), kPage, 0, 0);               // the last one
        s[7] = log.LogEnter(eLogUnwired, at(base + 100), at(base + 100), 50, 0, 0);  // a child: no unmap
        used = log.InUse();
        baseLength = log.BaseRegionLength(at(base));
        covered = log.IfWired(at(base + 10), 20, nullptr, nullptr);
        partial = log.IfWired(at(base + 8 * kPage - 4), 20, nullptr, nullptr);
    });
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[1], kMmuInside);
    EXPECT_EQ(children, 1u);
    EXPECT_EQ(childParent, 0u);
    EXPECT_EQ(s[2], 0u);
    EXPECT_EQ(s[3], kMmuSharesFirstPage);
    EXPECT_EQ(s[4] & kMmuExact, kMmuExact);
    EXPECT_EQ(refs, 2u);
    EXPECT_EQ(s[5] & kMmuExact, 0u);
    EXPECT_EQ(s[6] & kMmuExact, kMmuExact);
    EXPECT_EQ(s[7] & kMmuExact, 0u);
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(baseLength, 8 * kPage);
    EXPECT_EQ(covered, 0x1);
    EXPECT_EQ(partial, -1);
}

}  // namespace
}  // namespace fwtest
