/*
 * Exercises the framework heap on a static 2 MiB block, from an allocation made before the heap
 * exists to a start-up that must halt. The calls run inside the framework's run and leave their
 * results in locals, which are asserted afterwards. Free-byte counts taken before and after a call
 * show which heap a block came from and went back to.
 */
#include <cstring>

#include "fixture.h"
#include "framework/heap/ruz_heap.h"
#include "ziv/heap.h"

namespace fwtest {
namespace {

constexpr size_t kHeapBytes = 2 << 20;
alignas(4096) uint8_t gRam[kHeapBytes];

TEST(FrameworkHeap, FallsBackBeforeInitAndSendsBlocksHome) {
    Framework f;
    bool early = false, earlyBack = false, owned = false, aligned = false, marker = false, alignedBack = false;
    bool overflow = false;
    size_t total = 0;
    ziv_status_t init = 1, extra = 1;
    f.run([&] {
        const size_t kernelFree = ZIV_heap_free();
        void* e = _ruzMalloc(100);
        early = e && !_ruzHeapOwns(e) && ZIV_heap_free() < kernelFree;
        init = _ruzHeapInit(gRam, kHeapBytes);
        total = _ruzHeapSize();
        // Read again after the init, so that only the free below can account for a rise.
        const size_t kernelAfterInit = ZIV_heap_free();
        _ruzFree(e);  // made before the framework heap: back to the kernel heap
        earlyBack = ZIV_heap_free() > kernelAfterInit;
        const size_t free = _ruzHeapfree();
        auto* p = static_cast<uint8_t*>(_ruzAlignedAlloc(64, 100));
        owned = _ruzHeapOwns(p);
        aligned = reinterpret_cast<uintptr_t>(p) % 64 == 0;
        uint64_t word = 0;
        memcpy(&word, p - 8, 8);
        marker = word == 0xAB5C155Aull;
        _ruzFree(p);
        // Equal to the level before the allocation, so whatever the alignment cost has come back
        // too.
        alignedBack = _ruzHeapfree() == free;
        overflow = _ruzCalloc(SIZE_MAX / 2, 4) == nullptr;
        extra = _ruzHeapAddExtra(nullptr, 0);
    });
    EXPECT_TRUE(early);
    EXPECT_EQ(init, ZIV_ST_OK);
    EXPECT_GT(total, kHeapBytes - kRuzHeapKernelShare - 4096);
    EXPECT_LE(total, kHeapBytes - kRuzHeapKernelShare);
    EXPECT_TRUE(earlyBack);
    EXPECT_TRUE(owned);
    EXPECT_TRUE(aligned);
    EXPECT_TRUE(marker);
    EXPECT_TRUE(alignedBack);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(extra, ZIV_ST_OK);
}

TEST(FrameworkHeap, TooSmallAHeapStopsTheStartUp) {
    Framework f;
    // A size of exactly kRuzHeapMinimum is already refused.
    f.runMayHalt([&] { _ruzHeapInit(gRam, kRuzHeapMinimum); });
    EXPECT_TRUE(f.h.halted());
    EXPECT_NE(f.h.halt_message().find("too small"), std::string::npos) << f.h.halt_message();
}

}  // namespace
}  // namespace fwtest
