// ZIVHeap: boundary tags, one size-ordered free list indexed by size class,
// up to eight pools.
// The assertions below guard the block records against foreign pointers,
// double frees and overwritten headers; their texts name what disagreed.
#include "heap/heap.h"

#include <string.h>

#include "ziv/abort.h"

namespace {

constexpr uint64_t kFreeBit = 0x1;
constexpr uint64_t kPreviousFreeBit = 0x2;
constexpr uint64_t kFlagBits = kFreeBit | kPreviousFreeBit;
constexpr size_t kHeaderSize = 8;

inline bool isAligned(const void* pointer) { return (reinterpret_cast<uintptr_t>(pointer) & 7) == 0; }

inline size_t minSize(size_t a, size_t b) { return a < b ? a : b; }

// Where a range's first block header and its end block lie. The first
// payload is the first 8-aligned address at least 8 bytes into the range;
// the 32-byte end block fits wholly below the range's end.
inline uintptr_t firstHeaderOf(uint64_t base) { return ((base + 15) & ~uint64_t{7}) - 8; }
inline uintptr_t endBlockOf(uint64_t base, uint64_t size) { return ((base + size - 24) & ~uint64_t{7}) - 8; }

// The power of two and the next three bits; blocks are never below 32
// bytes, so the classes of the smallest sizes hold one size each.
inline size_t sizeClassOf(size_t size) {
    unsigned power = 63 - static_cast<unsigned>(__builtin_clzll(size));
    if (power >= 32) return ZIVHeap::kSizeClasses - 1;
    return (power - 5) * ZIVHeap::kClassesPerPower + ((size >> (power - 3)) & 7);
}

}  // namespace

struct ZIVHeap::Block {
    uint64_t word;
    // Free blocks only: the neighbours on the free list.
    Block* previousLink;
    Block* nextLink;

    size_t size() const { return word & ~kFlagBits; }
    bool isFree() const { return (word & kFreeBit) != 0; }
    bool isPreviousFree() const { return (word & kPreviousFreeBit) != 0; }
    bool isUnlinked() const { return previousLink == nullptr && nextLink == nullptr; }

    void setSize(size_t size) { word = size | (word & kFlagBits); }
    void setPreviousFree(bool free) { word = free ? (word | kPreviousFreeBit) : (word & ~kPreviousFreeBit); }

    Block* getNext() { return at(reinterpret_cast<uint8_t*>(this) + size()); }
    // Valid only while bit 1 is set: the previous block's footer sits
    // directly below this header.
    Block* getPrevious() {
        uint64_t previousSize = reinterpret_cast<uint64_t*>(this)[-1];
        return at(reinterpret_cast<uint8_t*>(this) - previousSize);
    }
    void writeFooter() { reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(this) + size())[-1] = size(); }

    void* payload() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    static Block* at(void* address) { return static_cast<Block*>(address); }
    static Block* at(uintptr_t address) { return reinterpret_cast<Block*>(address); }
    static Block* ofPayload(void* payload) { return at(static_cast<uint8_t*>(payload) - kHeaderSize); }
};

// Both halves must already be off the free list; `right` disappears.
[[gnu::always_inline]] inline void ZIVHeap::merge(Block* left, Block* right) {
    ZIV_ASSERT(left->isUnlinked() and right->isUnlinked());
    left->setSize(left->size() + right->size());
    left->writeFooter();
}

// The first listed block of the class or of the next class that has one.
[[gnu::always_inline]] inline ZIVHeap::Block* ZIVHeap::firstListedFrom(size_t sizeClass) const {
    size_t word = sizeClass / 64;
    if (word >= kClassWords) return nullptr;
    uint64_t bits = classListed_[word] & (~uint64_t{0} << (sizeClass % 64));
    if (bits == 0) {
        uint64_t words = listedWords_ & (~uint64_t{1} << word);
        if (words == 0) return nullptr;
        word = static_cast<size_t>(__builtin_ctzll(words));
        bits = classListed_[word];
    }
    return classFirst_[word * 64 + static_cast<size_t>(__builtin_ctzll(bits))];
}

[[gnu::always_inline]] inline void ZIVHeap::setListed(size_t sizeClass) {
    classListed_[sizeClass / 64] |= uint64_t{1} << (sizeClass % 64);
    listedWords_ |= uint64_t{1} << (sizeClass / 64);
}

[[gnu::always_inline]] inline void ZIVHeap::clearListed(size_t sizeClass) {
    uint64_t& bits = classListed_[sizeClass / 64];
    bits &= ~(uint64_t{1} << (sizeClass % 64));
    if (bits == 0) listedWords_ &= ~(uint64_t{1} << (sizeClass / 64));
}

// Ascending size; a new block goes before the first block of equal or
// larger size, so the most recently freed of equal blocks is reused first.
// Every block past the class's own is larger, so the walk stays within it.
[[gnu::always_inline]] inline void ZIVHeap::insertFree(Block* block) {
    size_t size = block->size();
    size_t sizeClass = 0;
    Block* first = nullptr;
    Block* next = freeList_;
    if (indexed_) {
        sizeClass = sizeClassOf(size);
        first = classFirst_[sizeClass];
        next = first != nullptr ? first : firstListedFrom(sizeClass + 1);
    }
    while (next != nullptr && next->size() < size) next = next->nextLink;
    Block* previous = next != nullptr ? next->previousLink : freeTail_;
    block->previousLink = previous;
    block->nextLink = next;
    if (next != nullptr) {
        next->previousLink = block;
    } else {
        freeTail_ = block;
    }
    if (previous != nullptr) {
        previous->nextLink = block;
    } else {
        freeList_ = block;
    }
    listedCount_++;
    if (indexed_) {
        if (first == nullptr || first == next) {
            classFirst_[sizeClass] = block;
            setListed(sizeClass);
        }
    } else if (listedCount_ >= kIndexFrom) {
        buildIndex();
    }
}

// A short list is walked faster than it is indexed; the gap between the
// two bounds keeps a list near one of them from building and dropping the
// index on every call.
[[gnu::noinline, gnu::cold]] void ZIVHeap::buildIndex() {
    for (Block* block = freeList_; block != nullptr; block = block->nextLink) {
        size_t sizeClass = sizeClassOf(block->size());
        if (classFirst_[sizeClass] == nullptr) {
            classFirst_[sizeClass] = block;
            setListed(sizeClass);
        }
    }
    indexed_ = true;
}

[[gnu::noinline, gnu::cold]] void ZIVHeap::dropIndex() {
    for (Block* block = freeList_; block != nullptr; block = block->nextLink) {
        classFirst_[sizeClassOf(block->size())] = nullptr;
    }
    for (uint64_t& bits : classListed_) bits = 0;
    listedWords_ = 0;
    indexed_ = false;
}

// Called while the block still has the size it was listed with.
[[gnu::always_inline]] inline void ZIVHeap::unlinkFree(Block* block) {
    size_t sizeClass = indexed_ ? sizeClassOf(block->size()) : 0;
    if (indexed_ && classFirst_[sizeClass] == block) {
        Block* next = block->nextLink;
        if (next != nullptr && sizeClassOf(next->size()) == sizeClass) {
            classFirst_[sizeClass] = next;
        } else {
            classFirst_[sizeClass] = nullptr;
            clearListed(sizeClass);
        }
    }
    if (block->previousLink != nullptr) {
        block->previousLink->nextLink = block->nextLink;
    } else {
        freeList_ = block->nextLink;
    }
    if (block->nextLink != nullptr) {
        block->nextLink->previousLink = block->previousLink;
    } else {
        freeTail_ = block->previousLink;
    }
    block->previousLink = nullptr;
    block->nextLink = nullptr;
    listedCount_--;
    if (indexed_ && listedCount_ <= kIndexUntil) dropIndex();
}

// Whether a listed block, given the new size, would be inserted again just
// where it is listed: its class stays and its neighbours still bracket it.
// Sizes ascend along the list, so a block that shrinks is still below its
// successor and one that grows still above its predecessor: only the other
// neighbour needs looking at.
[[gnu::always_inline]] inline bool ZIVHeap::listedAfterShrinking(const Block* listed, size_t newSize) const {
    const Block* previous = listed->previousLink;
    return (!indexed_ || sizeClassOf(newSize) == sizeClassOf(listed->size())) &&
           (previous == nullptr || previous->size() < newSize);
}

[[gnu::always_inline]] inline bool ZIVHeap::listedAfterGrowing(const Block* listed, size_t newSize) const {
    const Block* next = listed->nextLink;
    return (!indexed_ || sizeClassOf(newSize) == sizeClassOf(listed->size())) &&
           (next == nullptr || next->size() >= newSize);
}

// `block` takes over the list place (and class head) of `listed`.
[[gnu::always_inline]] inline void ZIVHeap::takeListPlace(Block* listed, Block* block) {
    block->previousLink = listed->previousLink;
    block->nextLink = listed->nextLink;
    if (block->previousLink != nullptr) {
        block->previousLink->nextLink = block;
    } else {
        freeList_ = block;
    }
    if (block->nextLink != nullptr) {
        block->nextLink->previousLink = block;
    } else {
        freeTail_ = block;
    }
    if (indexed_) {
        size_t sizeClass = sizeClassOf(listed->size());
        if (classFirst_[sizeClass] == listed) classFirst_[sizeClass] = block;
    }
    listed->previousLink = nullptr;
    listed->nextLink = nullptr;
}

ziv_status_t ZIVHeap::addToPool(void* base, size_t size) {
    uint64_t rangeBase = reinterpret_cast<uintptr_t>(base);
    if (rangeBase == 0 || size < kMinPoolBlockSize || rangeBase + size < rangeBase) {
        return ZIV_ST_INVALID_PARAMETER;
    }
    uint64_t rangeEnd = rangeBase + size;

    // Pools that end where the range starts (below) or start where it ends
    // (above) are joined to it.
    size_t below = kMaxPools;
    size_t above = kMaxPools;
    for (size_t i = 0; i < poolCount_; i++) {
        uint64_t poolBase = pools_[i].base;
        uint64_t poolEnd = poolBase + pools_[i].size;
        if (rangeBase < poolEnd && poolBase < rangeEnd) return ZIV_ST_ALREADY_ATTACHED;
        if (poolEnd == rangeBase) below = i;
        if (poolBase == rangeEnd) above = i;
    }
    bool joinBelow = below < kMaxPools;
    bool joinAbove = above < kMaxPools;
    if (!joinBelow && !joinAbove && poolCount_ == kMaxPools) return ZIV_ST_FULL;

    // Joined below, the old end block becomes the new block's header and
    // keeps its bit 1; joined above, the new block runs up to the upper
    // pool's first header and the range needs no end block of its own.
    uintptr_t start = firstHeaderOf(rangeBase);
    uint64_t previousFree = 0;
    if (joinBelow) {
        start = endBlockOf(pools_[below].base, pools_[below].size);
        previousFree = Block::at(start)->word & kPreviousFreeBit;
    }
    uintptr_t end = joinAbove ? firstHeaderOf(pools_[above].base) : endBlockOf(rangeBase, size);

    Block* header = Block::at(start);
    header->word = (end - start) | previousFree;
    if (joinAbove) {
        Block::at(end)->setPreviousFree(false);
    } else {
        memset(reinterpret_cast<void*>(end), 0, kEndBlockSize);
    }

    if (joinBelow && joinAbove) {
        pools_[below].size += size + pools_[above].size;
        for (size_t i = above; i + 1 < poolCount_; i++) pools_[i] = pools_[i + 1];
        poolCount_--;
        pools_[poolCount_] = Pool{};
    } else if (joinBelow) {
        pools_[below].size += size;
    } else if (joinAbove) {
        pools_[above].base = rangeBase;
        pools_[above].size += size;
    } else {
        pools_[poolCount_++] = Pool{rangeBase, size};
    }

    size_t blockSize = header->size();
    releaseBlock(header->payload());
    total_ += blockSize;
    return ZIV_ST_OK;
}

void* ZIVHeap::allocateBlock(size_t size) {
    if (size > kMaxRequestSize) return nullptr;
    size_t need = blockSizeFor(size);

    // Blocks of lower classes are all too small; past the first fit of the
    // need's class lies the next listed class, whose first block is the best.
    Block* header = freeList_;
    if (indexed_) {
        size_t sizeClass = sizeClassOf(need);
        header = classFirst_[sizeClass] != nullptr ? classFirst_[sizeClass] : firstListedFrom(sizeClass + 1);
    }
    while (header != nullptr && header->size() < need) header = header->nextLink;
    if (header == nullptr) return nullptr;

    // The header word is read once: the stores below could otherwise make
    // the compiler read it again after each.
    uint64_t word = header->word;
    size_t blockSize = word & ~kFlagBits;
    Block* following = Block::at(reinterpret_cast<uint8_t*>(header) + blockSize);
    void* result;
    if (blockSize < need + kMinBlockSize) {
        // The remainder could not stand as a block: hand out the whole one.
        unlinkFree(header);
        header->word = word & ~kFreeBit;
        following->setPreviousFree(false);
        result = header->payload();
    } else {
        // Hand out the tail, so the front keeps its place and bit 1 and
        // only its size and footer change.
        size_t newFreeSize = blockSize - need;
        ZIV_ASSERT((kMinBlockSize <= newFreeSize) and (newFreeSize <= header->size() - kMinBlockSize));
        bool keepsPlace = listedAfterShrinking(header, newFreeSize);
        if (!keepsPlace) unlinkFree(header);
        Block* tail = Block::at(reinterpret_cast<uint8_t*>(header) + newFreeSize);
        tail->word = need | kPreviousFreeBit;
        following->setPreviousFree(false);
        header->word = newFreeSize | (word & kFlagBits);
        reinterpret_cast<uint64_t*>(tail)[-1] = newFreeSize;
        if (!keepsPlace) {
            ZIV_ASSERT(header->isUnlinked());
            insertFree(header);
        }
        result = tail->payload();
    }
    ZIV_ASSERT(isAligned(result));
    return result;
}

[[gnu::always_inline]] inline void ZIVHeap::checkAllocated(void* block) const {
    ZIV_ASSERT(block != 0);
    ZIV_ASSERT(isAligned(block));
    Block* header = Block::ofPayload(block);
    ZIV_ASSERT(not header->isFree());
    ZIV_ASSERT(not header->getNext()->isPreviousFree());
}

// The records of the block and its successor are read and checked before
// the first one is written: the words are then read once each, instead of
// again after every store that might have changed them.
void ZIVHeap::releaseBlock(void* block) {
    checkAllocated(block);
    Block* header = Block::ofPayload(block);
    uint64_t word = header->word;
    size_t size = word & ~kFlagBits;
    Block* nextFree = Block::at(reinterpret_cast<uint8_t*>(header) + size);
    bool nextIsFree = nextFree->isFree();
    bool previousIsFree = (word & kPreviousFreeBit) != 0;
    size_t nextSize = nextFree->size();
    if (nextIsFree) {
        ZIV_ASSERT(nextFree->getNext()->isPreviousFree());
        ZIV_ASSERT(not nextFree->getNext()->isFree());
    }

    // A merged block that would be listed again where a neighbour it takes
    // in is listed stays there: the list ends up as unlinking, merging and
    // inserting would leave it.
    if (nextIsFree && !previousIsFree) {
        size_t mergedSize = size + nextSize;
        if (listedAfterGrowing(nextFree, mergedSize)) {
            header->word = mergedSize | kFreeBit;
            takeListPlace(nextFree, header);
            header->writeFooter();
            return;
        }
    }
    header->previousLink = nullptr;
    header->nextLink = nullptr;
    header->word = word | kFreeBit;
    if (nextIsFree) {
        unlinkFree(nextFree);
        merge(header, nextFree);
        size += nextSize;
    } else {
        header->writeFooter();
        nextFree->setPreviousFree(true);
    }
    if (previousIsFree) {
        // Rare enough to be read after the writes above.
        Block* previousFree = header->getPrevious();
        ZIV_ASSERT(not previousFree->isPreviousFree());
        size_t mergedSize = previousFree->size() + size;
        if (listedAfterGrowing(previousFree, mergedSize)) {
            previousFree->setSize(mergedSize);
            previousFree->writeFooter();
            return;
        }
        unlinkFree(previousFree);
        merge(previousFree, header);
        header = previousFree;
    }
    insertFree(header);
}

void* ZIVHeap::reallocate(void* pointer, size_t size) {
    if (pointer == nullptr) return allocateBlock(size);
    if (reinterpret_cast<uintptr_t>(pointer) % 8 == 0 && reinterpret_cast<uint64_t*>(pointer)[-1] == kAlignedMarker) {
        return moveAlignedAllocation(pointer, size);
    }
    checkAllocated(pointer);
    if (size > kMaxRequestSize) return nullptr;
    size_t need = blockSizeFor(size);
    Block* header = Block::ofPayload(pointer);

    if (need > header->size()) {
        Block* right = header->getNext();
        if (!right->isFree() || header->size() + right->size() < need) {
            void* result = allocateBlock(size);
            if (result == nullptr) return nullptr;
            memcpy(result, pointer, minSize(header->size() - kHeaderSize, size));
            releaseBlock(pointer);
            return result;
        }
        unlinkFree(right);
        ZIV_ASSERT(right->isUnlinked());
        header->setSize(header->size() + right->size());
        header->getNext()->setPreviousFree(false);
    }

    if (header->size() - need >= kMinBlockSize) {
        size_t newAllocSize = need;
        ZIV_ASSERT((kMinBlockSize <= newAllocSize) and (newAllocSize <= header->size() - kMinBlockSize));
        Block* rest = Block::at(reinterpret_cast<uint8_t*>(header) + newAllocSize);
        rest->word = header->size() - newAllocSize;
        header->setSize(newAllocSize);
        // The rest is an allocated block as far as its records go, so the
        // ordinary release merges it with a free successor and files it.
        releaseBlock(rest->payload());
    }
    return pointer;
}

// An aligned allocation sits inside a larger block at an offset the block
// records do not know, so it cannot grow or shrink in place: move it.
void* ZIVHeap::moveAlignedAllocation(void* pointer, size_t size) {
    void* underlying = reinterpret_cast<void**>(pointer)[-2];
    checkAllocated(underlying);
    Block* header = Block::ofPayload(underlying);
    size_t available =
        static_cast<size_t>(reinterpret_cast<uint8_t*>(header->getNext()) - static_cast<uint8_t*>(pointer));
    void* result = allocateBlock(size);
    if (result == nullptr) return nullptr;
    memcpy(result, pointer, minSize(available, size));
    releaseBlock(underlying);
    return result;
}

void* ZIVHeap::allocateAligned(size_t alignment, size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment <= 8) return allocateBlock(size);
    if (size > kMaxRequestSize - alignment) return nullptr;

    // 15 spare bytes guarantee the two bookkeeping words below the result.
    void* block = allocateBlock(size + alignment + 15);
    if (block == nullptr) return nullptr;
    uintptr_t result = (reinterpret_cast<uintptr_t>(block) + alignment + 15) & ~(alignment - 1);
    uint64_t* words = reinterpret_cast<uint64_t*>(result);
    words[-2] = reinterpret_cast<uintptr_t>(block);
    words[-1] = kAlignedMarker;
    return reinterpret_cast<void*>(result);
}

void ZIVHeap::release(void* pointer) {
    if (pointer == nullptr) return;
    // A misaligned pointer is no payload: let the block checks stop on it
    // rather than reading the marker word through it.
    if (reinterpret_cast<uintptr_t>(pointer) % 8 != 0) {
        releaseBlock(pointer);
        return;
    }
    uint64_t* words = static_cast<uint64_t*>(pointer);
    if (words[-1] == kAlignedMarker) {
        releaseBlock(reinterpret_cast<void*>(words[-2]));
        return;
    }
    releaseBlock(pointer);
}

size_t ZIVHeap::freePoolBytes() const {
    size_t bytes = 0;
    for (const Block* block = freeList_; block != nullptr; block = block->nextLink) {
        bytes += block->size();
    }
    return bytes;
}
