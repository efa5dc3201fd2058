// ZIVHeap: a boundary-tag allocator over up to eight memory ranges (pools).
//
// Every block starts with an 8-byte header word: the block size (header
// included, a multiple of 8) with bit 0 "this block is free" and bit 1 "the
// previous block is free". A free block also holds its free-list links after
// the header and its size in its last word, so that the block after it can
// find it for merging. One free list is kept in ascending size order, so the
// first block that fits is also the smallest that fits.
//
// A long list is indexed by size class: for each class the first listed
// block of that class, and a bitmap of the classes that have one. Sizes
// ascend along the list, so a class's blocks lie together, and a search or
// an ordered insert starts at its class (or the next listed one) instead of
// the head. A short list is walked, which costs less than keeping the
// index. A block that a split or merge leaves where inserting it again
// would put it keeps its list place. None of this changes the list's order
// or a block's bytes.
//
// The class itself takes no lock: the kernel heap (malloc.cpp) wraps its one
// instance in the heap lock, and other owners of an instance serialise their
// own calls. Inconsistent block records stop the system.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/status.h"

class ZIVHeap {
public:
    static constexpr size_t kMinBlockSize = 32;
    static constexpr size_t kMinPoolBlockSize = 4096;
    static constexpr size_t kMaxPools = 8;
    static constexpr size_t kEndBlockSize = 32;
    // Largest request that still leaves room for the header and rounding.
    static constexpr size_t kMaxRequestSize = SIZE_MAX - 15;
    // Stored just below the pointer that aligned allocations return, with
    // the underlying block's payload below it.
    static constexpr uint64_t kAlignedMarker = 0xAB5C155Aull;

    struct Pool {
        uint64_t base;
        uint64_t size;
    };

    // All-zero state is the empty heap, so a global instance needs no
    // run-time constructor.
    constexpr ZIVHeap() = default;

    // Adds [base, base + size) to the heap, joining it to a pool it touches.
    // ZIV_ST_INVALID_PARAMETER: base 0 or too small a range;
    // ZIV_ST_ALREADY_ATTACHED: it overlaps a pool; ZIV_ST_FULL: no pool left.
    ziv_status_t addToPool(void* base, size_t size);

    // Best-fit allocation of an 8-aligned payload; NULL when nothing fits.
    void* allocateBlock(size_t size);
    // Releases a payload from allocateBlock, merging with free neighbours.
    void releaseBlock(void* block);

    // realloc semantics: grows in place into a free successor when it can,
    // frees a large enough tail when shrinking, else moves. NULL when the
    // move fails (the old allocation stays valid). Accepts aligned pointers.
    void* reallocate(void* pointer, size_t size);
    // Alignment must be a power of two; above 8 the result carries the
    // aligned marker and the underlying block below it.
    void* allocateAligned(size_t alignment, size_t size);
    // Releases any pointer from the calls above; NULL is ignored.
    void release(void* pointer);

    // Sum of the sizes of all free blocks.
    size_t freePoolBytes() const;
    // Bytes of block space added through addToPool.
    size_t totalBytes() const { return total_; }
    size_t poolCount() const { return poolCount_; }
    const Pool& pool(size_t index) const { return pools_[index]; }

    // Block bytes an allocation of `size` takes (header, rounding, minimum).
    static constexpr size_t blockSizeFor(size_t size) {
        size_t need = (size + 8 + 7) & ~size_t{7};
        return need < kMinBlockSize ? kMinBlockSize : need;
    }

    // Size classes of the free-list index: eight per power of two from 32
    // bytes (the smallest block) to 2^32, and one for every larger block.
    static constexpr size_t kClassesPerPower = 8;
    static constexpr size_t kSizeClasses = (32 - 5) * kClassesPerPower + 1;
    // The index is kept from this many listed blocks until there are no
    // more than kIndexUntil.
    static constexpr size_t kIndexFrom = 12;
    static constexpr size_t kIndexUntil = 4;

private:
    struct Block;
    static constexpr size_t kClassWords = (kSizeClasses + 63) / 64;

    static void merge(Block* left, Block* right);
    void insertFree(Block* block);
    void unlinkFree(Block* block);
    bool listedAfterShrinking(const Block* listed, size_t newSize) const;
    bool listedAfterGrowing(const Block* listed, size_t newSize) const;
    void takeListPlace(Block* listed, Block* block);
    Block* firstListedFrom(size_t sizeClass) const;
    void setListed(size_t sizeClass);
    void buildIndex();
    void dropIndex();
    void clearListed(size_t sizeClass);
    void checkAllocated(void* block) const;
    void* moveAlignedAllocation(void* pointer, size_t size);

    Pool pools_[kMaxPools] = {};
    uint64_t poolCount_ = 0;
    uint64_t total_ = 0;
    Block* freeList_ = nullptr;
    Block* freeTail_ = nullptr;
    uint64_t listedCount_ = 0;
    bool indexed_ = false;
    Block* classFirst_[kSizeClasses] = {};
    uint64_t classListed_[kClassWords] = {};
    // Bit i: word i of classListed_ is not zero.
    uint64_t listedWords_ = 0;
};

// The kernel heap's instance: null until the first heap call sets it up.
extern ZIVHeap* gMemoryAllocator;
// The heap lock; every kernel heap call takes it (nested use by its owner
// neither blocks nor releases it).
extern _ziv_lock gHeapLock;
