// ZIVHeap over host buffers: block layout, best fit, splitting, merging,
// realloc, aligned allocations and pools. Each test re-walks the boundary
// tags so that a fault shows where the records first disagree.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "heap/heap.h"

namespace {

constexpr uint64_t kSizeMask = ~uint64_t{3};

uint64_t headerWord(const void* payload) { return static_cast<const uint64_t*>(payload)[-1]; }
size_t blockSize(const void* payload) { return headerWord(payload) & kSizeMask; }

struct WalkResult {
    size_t blocks = 0;
    size_t freeBlocks = 0;
    size_t freeBytes = 0;
};

// Walks every pool from its first header to its end block and checks the
// boundary tags against each other and against the free list's total.
WalkResult walkHeap(const ZIVHeap& heap) {
    WalkResult result;
    for (size_t i = 0; i < heap.poolCount(); i++) {
        uintptr_t address = ((heap.pool(i).base + 15) & ~uint64_t{7}) - 8;
        bool previousFree = false;
        for (;;) {
            uint64_t word = *reinterpret_cast<const uint64_t*>(address);
            size_t size = word & kSizeMask;
            EXPECT_EQ((word & 2) != 0, previousFree) << "bit 1 at offset " << address - heap.pool(i).base;
            if (size == 0) break;  // end block
            EXPECT_EQ(size % 8, 0u);
            EXPECT_GE(size, ZIVHeap::kMinBlockSize);
            bool isFree = (word & 1) != 0;
            if (isFree) {
                EXPECT_FALSE(previousFree) << "two adjacent free blocks";
                EXPECT_EQ(*reinterpret_cast<const uint64_t*>(address + size - 8), size) << "footer";
                result.freeBlocks++;
                result.freeBytes += size;
            }
            result.blocks++;
            previousFree = isFree;
            address += size;
            if (::testing::Test::HasFailure()) return result;
        }
    }
    EXPECT_EQ(result.freeBytes, heap.freePoolBytes());
    return result;
}

void expectOneFreeBlock(const ZIVHeap& heap) {
    WalkResult walk = walkHeap(heap);
    EXPECT_EQ(walk.freeBlocks, heap.poolCount());
    EXPECT_EQ(heap.freePoolBytes(), heap.totalBytes());
}

template <size_t Bytes>
struct alignas(16) Arena {
    uint8_t bytes[Bytes];
    void* at(size_t offset) { return bytes + offset; }
};

class KernelHeapTest : public ::testing::Test {
protected:
    static constexpr size_t kArenaBytes = 32768;
    void SetUp() override { ASSERT_EQ(heap.addToPool(arena.bytes, kArenaBytes), ZIV_ST_OK); }

    Arena<kArenaBytes> arena;
    ZIVHeap heap;
};

// ---- Pools ----

struct PoolLayoutCase {
    size_t baseOffset;
    size_t size;
    size_t blockBytes;
};

void PrintTo(const PoolLayoutCase& c, std::ostream* os) { *os << "base+" << c.baseOffset << " size " << c.size; }

class KernelHeapPoolLayout : public ::testing::TestWithParam<PoolLayoutCase> {};

TEST_P(KernelHeapPoolLayout, NewPoolIsOneFreeBlockThatServesItsWholePayload) {
    static Arena<16384> arena;
    const PoolLayoutCase& c = GetParam();
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(c.baseOffset), c.size), ZIV_ST_OK);
    EXPECT_EQ(heap.totalBytes(), c.blockBytes);
    expectOneFreeBlock(heap);

    void* all = heap.allocateBlock(c.blockBytes - 8);
    ASSERT_NE(all, nullptr);
    EXPECT_GE(static_cast<uint8_t*>(all) - 8, arena.at(c.baseOffset));
    EXPECT_LE(static_cast<uint8_t*>(all) + c.blockBytes - 8 + ZIVHeap::kEndBlockSize,
              static_cast<uint8_t*>(arena.at(c.baseOffset)) + c.size);
    EXPECT_EQ(heap.allocateBlock(0), nullptr);
    heap.releaseBlock(all);
    expectOneFreeBlock(heap);
}

INSTANTIATE_TEST_SUITE_P(Bases, KernelHeapPoolLayout,
                         ::testing::Values(PoolLayoutCase{0, 4096, 4064}, PoolLayoutCase{1, 4096, 4056},
                                           PoolLayoutCase{8, 4096, 4064}, PoolLayoutCase{13, 5000, 4960},
                                           PoolLayoutCase{0, 8192, 8160}));

TEST(KernelHeapPools, UnusableRangesAreIgnored) {
    static Arena<16384> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(4096), 8192), ZIV_ST_OK);
    size_t total = heap.totalBytes();

    struct Case {
        const char* what;
        void* base;
        size_t size;
        ziv_status_t status;
    };
    const Case cases[] = {
        {"null base", nullptr, 8192, ZIV_ST_INVALID_PARAMETER},
        {"below the minimum", arena.at(0), 4095, ZIV_ST_INVALID_PARAMETER},
        {"overlaps the start", arena.at(0), 4097, ZIV_ST_ALREADY_ATTACHED},
        {"overlaps the end", arena.at(12287), 4096, ZIV_ST_ALREADY_ATTACHED},
        {"inside", arena.at(5000), 4096, ZIV_ST_ALREADY_ATTACHED},
        {"covers it", arena.at(0), 16384, ZIV_ST_ALREADY_ATTACHED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heap.addToPool(c.base, c.size), c.status) << c.what;
        EXPECT_EQ(heap.totalBytes(), total) << c.what;
        EXPECT_EQ(heap.poolCount(), 1u) << c.what;
    }
    expectOneFreeBlock(heap);
}

// Ranges of 4096 bytes at the given 4096-byte slots, added in order.
struct JoinCase {
    const char* name;
    std::vector<int> slots;
    size_t pools;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class KernelHeapPoolJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(KernelHeapPoolJoin, TouchingRangesBecomeOneBlock) {
    static Arena<5 * 4096> arena;
    ZIVHeap heap;
    for (int slot : GetParam().slots) {
        ASSERT_EQ(heap.addToPool(arena.at(slot * 4096), 4096), ZIV_ST_OK) << "slot " << slot;
        walkHeap(heap);
    }
    EXPECT_EQ(heap.poolCount(), GetParam().pools);
    expectOneFreeBlock(heap);

    // The first pool's block must serve one allocation of its whole size.
    const ZIVHeap::Pool& first = heap.pool(0);
    size_t block = (((first.base + first.size - 24) & ~uint64_t{7}) - 8) - (((first.base + 15) & ~uint64_t{7}) - 8);
    void* all = heap.allocateBlock(block - 8);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(blockSize(all), block);
    heap.releaseBlock(all);
    expectOneFreeBlock(heap);
}

INSTANTIATE_TEST_SUITE_P(Orders, KernelHeapPoolJoin,
                         ::testing::Values(JoinCase{"Append", {0, 1}, 1}, JoinCase{"Prepend", {1, 0}, 1},
                                           JoinCase{"Bridge", {0, 2, 1}, 1},
                                           JoinCase{"BridgeBackwards", {4, 2, 3, 0, 1}, 1},
                                           JoinCase{"ApartStaySeparate", {0, 2}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KernelHeapPools, RangeJoinedAboveAllocatedBlockStaysApartUntilItIsFreed) {
    // With an allocated block below the old end block, bit 1 of the end
    // block is clear and the joined block must not claim a free predecessor.
    static Arena<2 * 4096> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(0), 4096), ZIV_ST_OK);
    void* top = heap.allocateBlock(100);  // the tail of the block: just below the end block
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(heap.addToPool(arena.at(4096), 4096), ZIV_ST_OK);
    WalkResult walk = walkHeap(heap);
    EXPECT_EQ(walk.freeBlocks, 2u);
    heap.releaseBlock(top);
    expectOneFreeBlock(heap);
}

TEST(KernelHeapPools, NinthSeparatePoolIsIgnoredButTouchingOneStillJoins) {
    static Arena<18 * 4096> arena;
    ZIVHeap heap;
    for (int i = 0; i < 8; i++) ASSERT_EQ(heap.addToPool(arena.at(i * 2 * 4096), 4096), ZIV_ST_OK);
    size_t total = heap.totalBytes();
    EXPECT_EQ(heap.addToPool(arena.at(16 * 4096), 4096), ZIV_ST_FULL);
    EXPECT_EQ(heap.totalBytes(), total);
    EXPECT_EQ(heap.addToPool(arena.at(1 * 4096), 4096), ZIV_ST_OK);
    EXPECT_EQ(heap.poolCount(), 7u);
    expectOneFreeBlock(heap);
}

// ---- Allocation ----

struct SizeCase {
    size_t request;
    size_t block;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.request << " bytes"; }

class KernelHeapBlockSize : public KernelHeapTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(KernelHeapBlockSize, RequestTakesHeaderAndRoundsToEight) {
    void* p = heap.allocateBlock(GetParam().request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(headerWord(p) & 1, 0u) << "allocated block marked free";
    EXPECT_EQ(blockSize(p), GetParam().block);
    EXPECT_EQ(heap.freePoolBytes(), heap.totalBytes() - GetParam().block);
    memset(p, 0xA5, GetParam().request);
    walkHeap(heap);
    heap.releaseBlock(p);
    expectOneFreeBlock(heap);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KernelHeapBlockSize,
                         ::testing::Values(SizeCase{0, 32}, SizeCase{1, 32}, SizeCase{24, 32}, SizeCase{25, 40},
                                           SizeCase{32, 40}, SizeCase{33, 48}, SizeCase{1000, 1008}));

// Carves free blocks of the given sizes, each fenced by allocated blocks,
// out of the front of the heap; the rest of the heap stays allocated.
std::vector<void*> carveFreeBlocks(ZIVHeap& heap, const std::vector<size_t>& blockSizes) {
    std::vector<void*> holes;
    std::vector<void*> fences;
    fences.push_back(heap.allocateBlock(24));
    for (size_t size : blockSizes) {
        holes.push_back(heap.allocateBlock(size - 8));
        fences.push_back(heap.allocateBlock(24));
    }
    // Take what is left, so only the holes can serve what follows.
    while (heap.allocateBlock(0) != nullptr) {}
    for (void* hole : holes) heap.releaseBlock(hole);
    return holes;
}

TEST_F(KernelHeapTest, AllocationTakesSmallestFreeBlockThatFits) {
    std::vector<void*> holes = carveFreeBlocks(heap, {96, 48, 128, 64, 64});
    walkHeap(heap);
    // Need 64: the two 64-byte blocks fit exactly; the one freed last
    // went before the other and is taken first.
    EXPECT_EQ(heap.allocateBlock(56), holes[4]);
    EXPECT_EQ(heap.allocateBlock(56), holes[3]);
    EXPECT_EQ(heap.allocateBlock(40), holes[1]);  // need 48
    EXPECT_EQ(heap.allocateBlock(80), holes[0]);  // need 88: the 96 block, whole
    EXPECT_EQ(blockSize(holes[0]), 96u);
    EXPECT_EQ(heap.allocateBlock(200), nullptr);
    walkHeap(heap);
}

// Large blocks of near sizes: the smallest that fits, of equal ones the one
// freed last, a whole block where the rest could not stand alone.
TEST_F(KernelHeapTest, LargeBlocksOfNearSizesGoBestFit) {
    std::vector<void*> holes = carveFreeBlocks(heap, {2304, 2056, 2112, 2112, 4096});
    walkHeap(heap);
    EXPECT_EQ(heap.allocateBlock(2100), holes[3]);  // need 2112: the one freed last
    EXPECT_EQ(heap.allocateBlock(2100), holes[2]);
    EXPECT_EQ(heap.allocateBlock(2280), holes[0]);  // need 2288: only the 2304 block, whole
    EXPECT_EQ(heap.allocateBlock(2040), holes[1]);  // need 2048: the 2056 block, whole
    EXPECT_EQ(heap.allocateBlock(3000), static_cast<uint8_t*>(holes[4]) + 4096 - 3008);  // the tail
    EXPECT_EQ(heap.allocateBlock(1080), holes[4]);
    EXPECT_EQ(heap.allocateBlock(0), nullptr);
    walkHeap(heap);
}

TEST_F(KernelHeapTest, RemainderBelowMinimumBlockIsHandedOutWhole) {
    std::vector<void*> holes = carveFreeBlocks(heap, {40});
    void* p = heap.allocateBlock(24);  // need 32
    EXPECT_EQ(p, holes[0]);
    EXPECT_EQ(blockSize(p), 40u);
    EXPECT_EQ(heap.freePoolBytes(), 0u);
    walkHeap(heap);
}

TEST_F(KernelHeapTest, LargerBlockIsSplitAndItsTailHandedOut) {
    std::vector<void*> holes = carveFreeBlocks(heap, {64});
    void* tail = heap.allocateBlock(24);
    EXPECT_EQ(tail, static_cast<uint8_t*>(holes[0]) + 32);
    EXPECT_EQ(blockSize(tail), 32u);
    EXPECT_EQ(heap.freePoolBytes(), 32u);
    walkHeap(heap);
    EXPECT_EQ(heap.allocateBlock(24), holes[0]);
    walkHeap(heap);
}

TEST_F(KernelHeapTest, RequestsThatCannotFitFailAndChangeNothing) {
    void* kept = heap.allocateBlock(100);
    memset(kept, 0x5A, 100);
    size_t freeBytes = heap.freePoolBytes();
    for (size_t size : {heap.totalBytes(), ZIVHeap::kMaxRequestSize, ZIVHeap::kMaxRequestSize + 1, SIZE_MAX}) {
        EXPECT_EQ(heap.allocateBlock(size), nullptr) << size;
        EXPECT_EQ(heap.allocateAligned(64, size), nullptr) << size;
        EXPECT_EQ(heap.reallocate(kept, size), nullptr) << size;
    }
    EXPECT_EQ(heap.freePoolBytes(), freeBytes);
    EXPECT_EQ(static_cast<uint8_t*>(kept)[99], 0x5A);
    walkHeap(heap);
}

// ---- Release ----

TEST_F(KernelHeapTest, ReleasingThreeNeighboursInAnyOrderLeavesOneFreeBlock) {
    std::array<int, 3> order = {0, 1, 2};
    do {
        void* blocks[3];
        for (void*& b : blocks) b = heap.allocateBlock(100);
        // Blocks come from the tail of the free block, so they are adjacent;
        // the fence below them keeps the rest of the heap out of the merges.
        void* fence = heap.allocateBlock(24);
        ASSERT_EQ(static_cast<uint8_t*>(blocks[1]) + 112, blocks[0]);
        ASSERT_EQ(static_cast<uint8_t*>(blocks[2]) + 112, blocks[1]);
        for (int i : order) {
            heap.releaseBlock(blocks[i]);
            walkHeap(heap);
        }
        EXPECT_EQ(walkHeap(heap).freeBlocks, 2u);
        EXPECT_EQ(heap.freePoolBytes(), heap.totalBytes() - 32);
        heap.releaseBlock(fence);
        expectOneFreeBlock(heap);
    } while (std::next_permutation(order.begin(), order.end()));
}

// ---- Realloc ----

TEST_F(KernelHeapTest, ReallocGrowsIntoFreeSuccessorInPlace) {
    void* top = heap.allocateBlock(64);
    void* successor = heap.allocateBlock(64);
    void* p = heap.allocateBlock(64);
    memset(p, 0x3C, 64);
    heap.releaseBlock(successor);

    EXPECT_EQ(heap.reallocate(p, 100), p);
    EXPECT_EQ(blockSize(p), 112u);  // 72 + 72 = 144: the 32-byte rest is cut off again
    for (int i = 0; i < 64; i++) ASSERT_EQ(static_cast<uint8_t*>(p)[i], 0x3C) << i;
    WalkResult walk = walkHeap(heap);
    EXPECT_EQ(walk.freeBlocks, 2u);

    EXPECT_EQ(heap.reallocate(p, 136), p);  // takes the rest too
    EXPECT_EQ(blockSize(p), 144u);
    walkHeap(heap);
    heap.releaseBlock(p);
    heap.releaseBlock(top);
    expectOneFreeBlock(heap);
}

struct ShrinkCase {
    size_t from;
    size_t to;
    size_t block;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.from << " to " << c.to; }

class KernelHeapShrink : public KernelHeapTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(KernelHeapShrink, TailOfMinimumBlockOrMoreIsFreed) {
    const ShrinkCase& c = GetParam();
    void* fence = heap.allocateBlock(24);
    void* p = heap.allocateBlock(c.from);
    size_t freeBefore = heap.freePoolBytes();
    EXPECT_EQ(heap.reallocate(p, c.to), p);
    EXPECT_EQ(blockSize(p), c.block);
    EXPECT_EQ(heap.freePoolBytes(), freeBefore + ZIVHeap::blockSizeFor(c.from) - c.block);
    // A freed tail lies between p and the fence, so it stands alone.
    size_t tails = c.block < ZIVHeap::blockSizeFor(c.from) ? 1 : 0;
    EXPECT_EQ(walkHeap(heap).freeBlocks, 1 + tails);
    heap.releaseBlock(p);
    heap.releaseBlock(fence);
    expectOneFreeBlock(heap);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KernelHeapShrink,
                         ::testing::Values(ShrinkCase{200, 100, 112},  // 96 bytes freed
                                           ShrinkCase{200, 168, 176},  // exactly 32
                                           ShrinkCase{200, 180, 208},  // 16: kept
                                           ShrinkCase{200, 0, 32}, ShrinkCase{24, 0, 32}));

TEST_F(KernelHeapTest, ShrunkTailMergesWithFreeSuccessor) {
    void* top = heap.allocateBlock(24);
    void* successor = heap.allocateBlock(100);
    void* p = heap.allocateBlock(200);
    heap.releaseBlock(successor);
    EXPECT_EQ(heap.reallocate(p, 50), p);
    WalkResult walk = walkHeap(heap);
    EXPECT_EQ(walk.freeBlocks, 2u);  // the front of the pool, and tail + successor
    heap.releaseBlock(p);
    heap.releaseBlock(top);
    expectOneFreeBlock(heap);
}

TEST_F(KernelHeapTest, ReallocMovesWhenSuccessorIsTakenAndCopiesPayload) {
    void* top = heap.allocateBlock(24);
    void* p = heap.allocateBlock(40);
    for (int i = 0; i < 40; i++) static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(i);
    size_t freeBefore = heap.freePoolBytes();
    void* moved = heap.reallocate(p, 400);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    for (int i = 0; i < 40; i++) ASSERT_EQ(static_cast<uint8_t*>(moved)[i], i) << i;
    EXPECT_EQ(heap.freePoolBytes(), freeBefore + 48 - 408);
    walkHeap(heap);
    heap.releaseBlock(moved);
    heap.releaseBlock(top);
    expectOneFreeBlock(heap);
}

TEST_F(KernelHeapTest, ReallocThatCannotMoveKeepsOldBlock) {
    void* p = heap.allocateBlock(100);
    memset(p, 0x77, 100);
    EXPECT_EQ(heap.reallocate(p, heap.totalBytes()), nullptr);
    EXPECT_EQ(blockSize(p), 112u);
    EXPECT_EQ(static_cast<uint8_t*>(p)[99], 0x77);
    heap.releaseBlock(p);
    expectOneFreeBlock(heap);
}

TEST_F(KernelHeapTest, ReallocOfNullAllocates) {
    void* p = heap.reallocate(nullptr, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(blockSize(p), 32u);
    heap.release(p);
    expectOneFreeBlock(heap);
}

// An aligned pointer has the marker where a header would be; realloc must
// move the payload instead of treating the marker as a block record.
TEST_F(KernelHeapTest, ReallocOfAlignedAllocationMovesItsPayload) {
    for (size_t newSize : {size_t{10}, size_t{100}, size_t{3000}}) {
        uint8_t* p = static_cast<uint8_t*>(heap.allocateAligned(256, 100));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 100; i++) p[i] = static_cast<uint8_t>(0x80 + i);
        uint8_t* q = static_cast<uint8_t*>(heap.reallocate(p, newSize));
        ASSERT_NE(q, nullptr) << newSize;
        for (size_t i = 0; i < std::min<size_t>(newSize, 100); i++) {
            ASSERT_EQ(q[i], static_cast<uint8_t>(0x80 + i)) << newSize << " byte " << i;
        }
        walkHeap(heap);
        heap.release(q);
        expectOneFreeBlock(heap);
    }
}

// ---- Aligned allocations ----

class KernelHeapAligned : public KernelHeapTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(KernelHeapAligned, ResultIsAlignedAndReleasable) {
    size_t alignment = GetParam();
    std::vector<void*> results;
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{777}}) {
        void* p = heap.allocateAligned(alignment, size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        memset(p, 0xEE, size);
        results.push_back(p);
    }
    walkHeap(heap);
    for (void* p : results) heap.release(p);
    expectOneFreeBlock(heap);
}

INSTANTIATE_TEST_SUITE_P(Alignments, KernelHeapAligned, ::testing::Values(1, 2, 8, 16, 64, 256, 4096));

TEST_F(KernelHeapTest, AlignedAllocationRecordsItsBlockBelowTheResult) {
    uint64_t* p = static_cast<uint64_t*>(heap.allocateAligned(64, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[-1], ZIVHeap::kAlignedMarker);
    void* block = reinterpret_cast<void*>(p[-2]);
    EXPECT_GE(blockSize(block), ZIVHeap::blockSizeFor(100 + 64 + 15));
    EXPECT_LE(reinterpret_cast<uint8_t*>(p) + 100, static_cast<uint8_t*>(block) + blockSize(block) - 8);
    heap.release(p);
    expectOneFreeBlock(heap);
}

TEST_F(KernelHeapTest, AlignmentThatIsNotAPowerOfTwoFails) {
    for (size_t alignment : {size_t{0}, size_t{3}, size_t{24}, size_t{100}, SIZE_MAX}) {
        EXPECT_EQ(heap.allocateAligned(alignment, 10), nullptr) << alignment;
    }
    EXPECT_EQ(heap.freePoolBytes(), heap.totalBytes());
}

TEST_F(KernelHeapTest, ReleaseIgnoresNull) {
    heap.release(nullptr);
    expectOneFreeBlock(heap);
}

// ---- Mixed use ----

// Every allocation takes a free block of the smallest size that fits,
// whatever mix of sizes the free list holds.
TEST(KernelHeapStress, EveryAllocationTakesTheSmallestFreeBlockThatFits) {
    static Arena<1 << 20> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(0), sizeof arena.bytes), ZIV_ST_OK);
    auto freeBlocks = [&] {
        std::vector<std::pair<uintptr_t, size_t>> blocks;
        uintptr_t address = ((heap.pool(0).base + 15) & ~uint64_t{7}) - 8;
        for (uint64_t word; (word = *reinterpret_cast<const uint64_t*>(address) & kSizeMask) != 0; address += word) {
            if (*reinterpret_cast<const uint64_t*>(address) & 1) blocks.emplace_back(address, word);
        }
        return blocks;
    };
    std::vector<void*> live;
    std::mt19937 random(77);
    for (int step = 0; step < 3000; step++) {
        if (random() % 5 < 2 && !live.empty()) {
            size_t index = random() % live.size();
            heap.releaseBlock(live[index]);
            live[index] = live.back();
            live.pop_back();
            continue;
        }
        unsigned kind = random() % 8;
        size_t size = kind < 5 ? random() % 1100 : kind < 7 ? random() % 9000 : random() % 70000;
        size_t need = ZIVHeap::blockSizeFor(size);
        size_t best = SIZE_MAX;
        std::vector<std::pair<uintptr_t, size_t>> before = freeBlocks();
        for (const auto& [address, blockBytes] : before) {
            if (blockBytes >= need) best = std::min(best, blockBytes);
        }
        void* p = heap.allocateBlock(size);
        if (best == SIZE_MAX) {
            ASSERT_EQ(p, nullptr) << "step " << step;
            continue;
        }
        ASSERT_NE(p, nullptr) << "step " << step;
        uintptr_t header = reinterpret_cast<uintptr_t>(p) - 8;
        auto taken = std::find_if(before.begin(), before.end(), [&](const auto& block) {
            return block.first <= header && header < block.first + block.second;
        });
        ASSERT_NE(taken, before.end()) << "step " << step;
        ASSERT_EQ(taken->second, best) << "step " << step << " need " << need;
        live.push_back(p);
    }
    for (void* p : live) heap.releaseBlock(p);
    expectOneFreeBlock(heap);
}

TEST(KernelHeapStress, RandomMixKeepsRecordsAndContents) {
    static Arena<3 * 65536> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(0), 65536), ZIV_ST_OK);
    ASSERT_EQ(heap.addToPool(arena.at(2 * 65536 + 5), 65536 - 5), ZIV_ST_OK);

    struct Live {
        uint8_t* p;
        size_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    std::mt19937 random(1234);
    auto check = [](const Live& l) {
        for (size_t i = 0; i < l.size; i++) {
            if (l.p[i] != l.fill) return false;
        }
        return true;
    };
    uint8_t nextFill = 1;
    for (int step = 0; step < 4000; step++) {
        unsigned action = random() % 10;
        if (action < 5 || live.empty()) {
            size_t size = random() % 2 ? random() % 64 : random() % 3000;
            size_t alignment = random() % 4 == 0 ? size_t{1} << (random() % 9) : 0;
            void* p = alignment ? heap.allocateAligned(alignment, size) : heap.allocateBlock(size);
            if (p == nullptr) continue;
            if (alignment != 0) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            }
            Live l{static_cast<uint8_t*>(p), size, nextFill++};
            memset(l.p, l.fill, size);
            live.push_back(l);
        } else {
            size_t index = random() % live.size();
            Live& l = live[index];
            ASSERT_TRUE(check(l)) << "step " << step;
            if (action < 8) {
                heap.release(l.p);
                live[index] = live.back();
                live.pop_back();
            } else {
                size_t size = random() % 4000;
                void* q = heap.reallocate(l.p, size);
                if (q == nullptr) continue;
                l.p = static_cast<uint8_t*>(q);
                Live kept{l.p, std::min(size, l.size), l.fill};
                ASSERT_TRUE(check(kept)) << "realloc at step " << step;
                l.size = size;
                memset(l.p, l.fill, size);
            }
        }
        if (step % 97 == 0) {
            walkHeap(heap);
            ASSERT_FALSE(::testing::Test::HasFailure()) << "step " << step;
        }
    }
    for (const Live& l : live) {
        ASSERT_TRUE(check(l));
        heap.release(l.p);
    }
    expectOneFreeBlock(heap);
}

// ---- Free-list order across sizes ----

using FreeBlock = std::pair<uintptr_t, size_t>;  // header address, size

std::vector<FreeBlock> freeBlocksOf(const ZIVHeap& heap) {
    std::vector<FreeBlock> blocks;
    for (size_t i = 0; i < heap.poolCount(); i++) {
        uintptr_t address = ((heap.pool(i).base + 15) & ~uint64_t{7}) - 8;
        for (uint64_t word; (word = *reinterpret_cast<const uint64_t*>(address)) & kSizeMask;
             address += word & kSizeMask) {
            if (word & 1) blocks.emplace_back(address, word & kSizeMask);
        }
    }
    return blocks;
}

// The free list as it must stand: ascending size, each new block before the
// first of equal or larger size. After every call the blocks that are gone
// from the boundary tags leave it and the one new free block is inserted.
class FreeListModel {
public:
    // Starts from the heap as it stands, whose free blocks must differ in
    // size (the order of equal ones is not known from outside).
    explicit FreeListModel(const ZIVHeap& heap) : heap_(heap), list_(freeBlocksOf(heap)) {
        std::sort(list_.begin(), list_.end(),
                  [](const FreeBlock& a, const FreeBlock& b) { return a.second < b.second; });
        EXPECT_EQ(std::adjacent_find(list_.begin(), list_.end(),
                                     [](const FreeBlock& a, const FreeBlock& b) { return a.second == b.second; }),
                  list_.end());
    }

    void update() {
        std::vector<FreeBlock> now = freeBlocksOf(heap_);
        std::erase_if(list_, [&](const FreeBlock& b) { return std::find(now.begin(), now.end(), b) == now.end(); });
        size_t added = 0;
        for (const FreeBlock& b : now) {
            if (std::find(list_.begin(), list_.end(), b) != list_.end()) continue;
            auto at =
                std::find_if(list_.begin(), list_.end(), [&](const FreeBlock& l) { return l.second >= b.second; });
            list_.insert(at, b);
            added++;
        }
        EXPECT_LE(added, 1u) << "one call left more than one new free block";
    }

    // Header of the block an allocation of `need` bytes hands out (the
    // first fit, or its tail), or 0 when nothing fits.
    uintptr_t handedOut(size_t need) const {
        auto fit = std::find_if(list_.begin(), list_.end(), [&](const FreeBlock& l) { return l.second >= need; });
        if (fit == list_.end()) return 0;
        return fit->second - need >= ZIVHeap::kMinBlockSize ? fit->first + fit->second - need : fit->first;
    }

    size_t length() const { return list_.size(); }

private:
    const ZIVHeap& heap_;
    std::vector<FreeBlock> list_;
};

// Allocates through the model's prediction; the block must be the one the
// ordered list names, of equal blocks the one freed last.
void* allocateAsModelled(ZIVHeap& heap, FreeListModel& model, size_t size) {
    uintptr_t expected = model.handedOut(ZIVHeap::blockSizeFor(size));
    void* p = heap.allocateBlock(size);
    EXPECT_EQ(p == nullptr ? 0 : reinterpret_cast<uintptr_t>(p) - 8, expected) << "request " << size;
    model.update();
    return p;
}

// Lists long enough for the size-class index and short enough to drop it,
// again and again: every choice must match the one ordered list.
TEST(KernelHeapFreeListOrder, EveryAllocationTakesTheFirstFitOfTheOrderedList) {
    static Arena<1 << 20> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(0), sizeof arena.bytes), ZIV_ST_OK);
    FreeListModel model(heap);
    // Sizes around the class ends, so equal and near blocks abound.
    const size_t kSizes[] = {0, 24, 56, 100, 240, 248, 256, 504, 512, 1016, 1024, 2040, 4088, 9000};
    std::vector<void*> live;
    std::mt19937 random(2027);
    size_t longest = 0;
    int shortAfterLong = 0;
    for (int step = 0; step < 6000; step++) {
        bool growing = (step / 600) % 2 == 0;
        if (live.empty() || random() % 10 < (growing ? 6u : 3u)) {
            size_t size = random() % 2 ? kSizes[random() % std::size(kSizes)] : random() % 3000;
            void* p = allocateAsModelled(heap, model, size);
            if (p != nullptr) live.push_back(p);
        } else {
            size_t index = random() % live.size();
            heap.releaseBlock(live[index]);
            live[index] = live.back();
            live.pop_back();
            model.update();
        }
        ASSERT_FALSE(::testing::Test::HasFailure()) << "step " << step;
        if (model.length() <= ZIVHeap::kIndexUntil && longest >= ZIVHeap::kIndexFrom) {
            shortAfterLong++;
            longest = 0;
        }
        longest = std::max(longest, model.length());
    }
    EXPECT_GE(shortAfterLong, 3) << "the list never went from long to short";
    for (void* p : live) heap.releaseBlock(p);
    expectOneFreeBlock(heap);
}

// Neighbours of different classes merge into a block of a third; the
// merged block is found at its new size and not at the old ones.
TEST(KernelHeapFreeListOrder, NeighboursOfDifferentClassesMergeIntoTheRightPlace) {
    static Arena<1 << 18> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(0), sizeof arena.bytes), ZIV_ST_OK);
    std::vector<size_t> sizes = {240, 264, 496, 520, 1016, 1032, 2040, 2056, 248, 256, 504, 512, 1024, 2048};
    std::vector<void*> holes = carveFreeBlocks(heap, sizes);
    FreeListModel model(heap);
    ASSERT_GE(model.length(), ZIVHeap::kIndexFrom);
    // The fence between holes 2k and 2k+1 sits right above the first.
    for (size_t k = 0; k < 4; k++) {
        heap.releaseBlock(static_cast<uint8_t*>(holes[2 * k]) + sizes[2 * k]);
        model.update();
    }
    walkHeap(heap);
    for (size_t size : {232, 256, 784, 1000, 1100, 2100, 2088, 4100, 4120, 2040, 24}) {
        allocateAsModelled(heap, model, size);
    }
    walkHeap(heap);
}

// Of equal free blocks the one that became free last goes first, also
// when it became that size by a split or a merge in its list place.
TEST(KernelHeapFreeListOrder, EqualBlocksGoMostRecentFirst) {
    // Without and with the size-class index (more holes, out of reach).
    for (size_t extraHoles : {0, 8}) {
        static Arena<1 << 17> arena;
        ZIVHeap heap;
        ASSERT_EQ(heap.addToPool(arena.at(0), sizeof arena.bytes), ZIV_ST_OK);
        std::vector<size_t> sizes = {700, 700, 700, 40, 40, 296, 640};
        for (size_t i = 0; i < extraHoles; i++) sizes.push_back(4000 + 8 * i);
        std::vector<void*> holes = carveFreeBlocks(heap, sizes);
        EXPECT_EQ(heap.allocateBlock(692), holes[2]);
        EXPECT_EQ(heap.allocateBlock(692), holes[1]);
        EXPECT_EQ(heap.allocateBlock(32), holes[4]);
        // Need 344: the 640 hole's front shrinks to 296, beside the older 296 hole.
        EXPECT_EQ(heap.allocateBlock(336), static_cast<uint8_t*>(holes[6]) + 296);
        EXPECT_EQ(heap.allocateBlock(288), holes[6]);
        EXPECT_EQ(heap.allocateBlock(288), holes[5]);
        heap.releaseBlock(holes[1]);
        heap.releaseBlock(holes[2]);
        EXPECT_EQ(heap.allocateBlock(692), holes[2]);
        EXPECT_EQ(heap.allocateBlock(692), holes[1]);
        EXPECT_EQ(heap.allocateBlock(692), holes[0]);
        walkHeap(heap);
    }
}

// Blocks above every bounded class (4 GiB and more) share the last one:
// still the smallest that fits, the largest handed out whole, one byte
// more refused; the last bounded class (2 to 4 GiB) beside them. Only headers are touched, so the range is reserved, not
// backed.
TEST(KernelHeapFreeListOrder, BlocksAboveFourGibibytesGoBestFit) {
    constexpr size_t kGiB = size_t{1} << 30;
    constexpr size_t kMapped = 16 * kGiB;
    void* range = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) GTEST_SKIP() << "no 16 GiB of address space";
    uint8_t* base = static_cast<uint8_t*>(range);
    ZIVHeap heap;
    // Small holes first, so the list is long enough for its index.
    ASSERT_EQ(heap.addToPool(base + 15 * kGiB, 65536), ZIV_ST_OK);
    std::vector<void*> holes = carveFreeBlocks(heap, {64, 72, 80, 88, 96, 104, 112, 120, 128, 136, 144, 152});
    ASSERT_EQ(heap.addToPool(base, 5 * kGiB), ZIV_ST_OK);
    ASSERT_EQ(heap.addToPool(base + 6 * kGiB, 4 * kGiB + 4096), ZIV_ST_OK);
    ASSERT_EQ(heap.addToPool(base + 11 * kGiB, 3 * kGiB), ZIV_ST_OK);  // the last bounded class
    size_t large = 5 * kGiB - 32;
    size_t smaller = 4 * kGiB + 4096 - 32;
    size_t bounded = 3 * kGiB - 32;
    FreeListModel model(heap);

    size_t request = smaller;  // only the 5 GiB block fits: its tail
    void* p = allocateAsModelled(heap, model, request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p), base + large - ZIVHeap::blockSizeFor(request) + 8);
    heap.releaseBlock(p);
    model.update();
    p = allocateAsModelled(heap, model, 4 * kGiB);  // the 4 GiB + 4 KiB block
    EXPECT_GE(static_cast<uint8_t*>(p), base + 6 * kGiB);
    heap.releaseBlock(p);
    model.update();
    p = allocateAsModelled(heap, model, 2 * kGiB);  // the 3 GiB block
    EXPECT_GE(static_cast<uint8_t*>(p), base + 11 * kGiB);
    heap.releaseBlock(p);
    model.update();

    EXPECT_EQ(heap.allocateBlock(large - 7), nullptr);
    void* whole = allocateAsModelled(heap, model, large - 8);
    EXPECT_EQ(whole, base + 8);
    size_t holeBytes = 0;
    for (void* hole : holes) holeBytes += blockSize(hole);
    EXPECT_EQ(heap.freePoolBytes(), smaller + bounded + holeBytes);
    heap.releaseBlock(whole);
    walkHeap(heap);
    munmap(range, kMapped);
}

// Filled with minimum blocks to the last byte, thinned to hundreds of
// holes, then emptied: every step keeps the records, and the heap serves
// its whole size again.
TEST_F(KernelHeapTest, ExhaustedHeapRecoversItsWholeSize) {
    for (int round = 0; round < 2; round++) {
        FreeListModel model(heap);
        std::vector<void*> all;
        for (void* p; (p = heap.allocateBlock(0)) != nullptr;) all.push_back(p);
        EXPECT_EQ(heap.freePoolBytes(), 0u);
        for (size_t i = 0; i < all.size(); i += 2) {
            heap.releaseBlock(all[i]);
            model.update();
        }
        EXPECT_GT(model.length(), 100u);
        EXPECT_EQ(heap.allocateBlock(25), nullptr);  // need 40: every hole is 32
        size_t lastFreed = (all.size() - 1) & ~size_t{1};
        EXPECT_EQ(allocateAsModelled(heap, model, 24), all[lastFreed]);
        walkHeap(heap);
        heap.releaseBlock(all[lastFreed]);
        for (size_t i = 1; i < all.size(); i += 2) heap.releaseBlock(all[i]);
        expectOneFreeBlock(heap);
        void* whole = heap.allocateBlock(heap.totalBytes() - 8);
        ASSERT_NE(whole, nullptr);
        heap.releaseBlock(whole);
    }
}

// Holes just below, at and above class ends: each need takes its exact
// hole, 8-aligned, whatever class the neighbouring sizes fall in.
TEST(KernelHeapFreeListOrder, ClassEndsTakeTheirExactHole) {
    static Arena<1 << 17> arena;
    ZIVHeap heap;
    ASSERT_EQ(heap.addToPool(arena.at(0), sizeof arena.bytes), ZIV_ST_OK);
    const size_t kEnds[] = {64, 256, 288, 512, 576, 1024, 1920, 2048, 4096, 8192};
    std::vector<size_t> sizes;
    for (size_t end : kEnds) {
        for (size_t size : {end - 8, end, end + 8}) sizes.push_back(size);
    }
    std::vector<void*> holes = carveFreeBlocks(heap, sizes);
    FreeListModel model(heap);
    for (size_t i = sizes.size(); i-- > 0;) {
        void* p = allocateAsModelled(heap, model, sizes[i] - 8);
        EXPECT_EQ(p, holes[i]) << sizes[i];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(blockSize(p), sizes[i]);
    }
    EXPECT_EQ(heap.freePoolBytes(), 0u);
    walkHeap(heap);
}

}  // namespace
