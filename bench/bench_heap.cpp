// The kernel heap's allocator against the host's malloc on one mixed
// pattern: a ring of live allocations where each step frees the oldest and
// allocates a new one, sizes mostly small with an occasional large block.
// Both run the same precomputed sizes; ZIVHeap runs on a host buffer
// without the heap lock, so this measures the allocator alone. The second
// pattern allocates and frees one block at a time beside 1,500 holes held
// apart by live blocks, where a size-ordered free list is long.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "heap/heap.h"

// The allocator's consistency checks stop the system; here they end the run.
extern "C" [[noreturn]] void _ziv_assert_failed(const char* file, int line, const char* expr) {
    fprintf(stderr, "heap assertion failed: %s:%d %s\n", file ? file : "?", line, expr ? expr : "");
    abort();
}

namespace {

constexpr size_t kPoolBytes = 4 << 20;
constexpr size_t kPatternLength = 8192;

const std::vector<size_t>& sizePattern() {
    static const std::vector<size_t> sizes = [] {
        std::mt19937 random(42);
        std::vector<size_t> result(kPatternLength);
        for (size_t& size : result) {
            unsigned kind = random() % 16;
            if (kind < 12) {
                size = 8 + random() % 120;  // small records
            } else if (kind < 15) {
                size = 128 + random() % 896;  // buffers
            } else {
                size = 1024 + random() % 7168;  // the odd large block
            }
        }
        return result;
    }();
    return sizes;
}

template <typename Allocate, typename Release>
void runMixedPattern(benchmark::State& state, Allocate allocate, Release release) {
    const std::vector<size_t>& sizes = sizePattern();
    std::vector<void*> live(static_cast<size_t>(state.range(0)), nullptr);
    size_t step = 0;
    for (auto _ : state) {
        void*& slot = live[step % live.size()];
        release(slot);
        slot = allocate(sizes[step % sizes.size()]);
        if (slot == nullptr) {
            state.SkipWithError("allocation failed");
            break;
        }
        *static_cast<volatile char*>(slot) = 1;
        benchmark::DoNotOptimize(slot);
        step++;
    }
    for (void*& slot : live) {
        release(slot);
        slot = nullptr;
    }
    state.SetItemsProcessed(static_cast<int64_t>(step));
}

// Holes of 32 to 4,032 bytes between 24-byte blocks that stay; each step
// takes a block of up to 4,000 bytes and frees it again.
template <typename Allocate, typename Release>
void runBesideHoles(benchmark::State& state, Allocate allocate, Release release) {
    std::mt19937 random(7);
    std::vector<void*> holes(1500);
    std::vector<void*> fences;
    for (void*& hole : holes) {
        hole = allocate(24 + random() % 4000);
        fences.push_back(allocate(24));
    }
    for (void* hole : holes) release(hole);
    std::vector<size_t> sizes(kPatternLength);
    for (size_t& size : sizes) size = 8 + random() % 4000;
    size_t step = 0;
    for (auto _ : state) {
        void* block = allocate(sizes[step % sizes.size()]);
        if (block == nullptr) {
            state.SkipWithError("allocation failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        release(block);
        step++;
    }
    for (void* fence : fences) release(fence);
    state.SetItemsProcessed(static_cast<int64_t>(step));
}

void BM_KernelHeapMixed(benchmark::State& state) {
    static std::vector<uint64_t> buffer(kPoolBytes / sizeof(uint64_t));
    ZIVHeap heap;
    heap.addToPool(buffer.data(), kPoolBytes);
    runMixedPattern(
        state, [&](size_t size) { return heap.allocateBlock(size); },
        [&](void* p) {
            if (p != nullptr) heap.releaseBlock(p);
        });
}

void BM_KernelHeapBesideHoles(benchmark::State& state) {
    static std::vector<uint64_t> buffer(kPoolBytes / sizeof(uint64_t));
    ZIVHeap heap;
    heap.addToPool(buffer.data(), kPoolBytes);
    runBesideHoles(
        state, [&](size_t size) { return heap.allocateBlock(size); }, [&](void* p) { heap.releaseBlock(p); });
}

void BM_HostMallocBesideHoles(benchmark::State& state) {
    runBesideHoles(
        state, [](size_t size) { return malloc(size); }, [](void* p) { free(p); });
}

void BM_HostMallocMixed(benchmark::State& state) {
    runMixedPattern(
        state, [](size_t size) { return malloc(size); }, [](void* p) { free(p); });
}

}  // namespace

BENCHMARK(BM_KernelHeapMixed)->Arg(16)->Arg(256)->Arg(1024);
BENCHMARK(BM_HostMallocMixed)->Arg(16)->Arg(256)->Arg(1024);
BENCHMARK(BM_KernelHeapBesideHoles);
BENCHMARK(BM_HostMallocBesideHoles);

BENCHMARK_MAIN();
