// A booted kernel whose translation tables a test reads back with the
// software walker, and the page numbers of a few fixed places.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "../../startup/tests/table_walker.h"
#include "startup/image.h"
#include "startup/regions.h"
#include "testing/harness.h"
#include "ziv/vm.h"

namespace vm_test {

// The granule of the kernel copy the test is built against: 4 KB pages
// with 512 entries a table and 2 MB blocks, or 16 KB pages with 2048
// entries and 32 MB blocks.
constexpr uint32_t kPageShift = ZIV_CONFIG_PAGE_SHIFT;
constexpr uint64_t kPage = ZIV_CONFIG_PAGE_SIZE;
constexpr uint64_t kEntries = kPage / 8;
constexpr uint32_t kBlockShift = kPageShift + (kPageShift - 3);
constexpr uint64_t kBlock = 1ull << kBlockShift;
constexpr uint64_t kTwoMb = 2ull << 20;  // the alignment of the default map's high ranges
constexpr uint64_t kLoad = sim::KernelBoard::kImageLoadAddress;

inline uint64_t page(uint64_t address) { return address / kPage; }
inline const ziv_vm_region& low() { return _ziv_vm_regions[0]; }
inline const ziv_vm_region& high() { return _ziv_vm_regions[1]; }
inline uint64_t region_end(const ziv_vm_region& r) { return r.virtual_base + r.size_pages * kPage; }

class VmTest : public ::testing::Test {
protected:
    // Boots with `body` as main (on the thread "init") and runs until the
    // core waits.
    void run(std::function<void()> body) { h.run_as_thread(body, 0, 30); }

    // Table pages live in the image (bootstrap area and pool).
    static const uint64_t* table_at(uint64_t pa) {
        uint64_t size = static_cast<uint64_t>(__ziv_image_end - __ziv_image_start);
        if (pa < kLoad || pa - kLoad + kPage > size || pa % 8) return nullptr;
        return reinterpret_cast<const uint64_t*>(__ziv_image_start + (pa - kLoad));
    }

    static std::optional<ziv_test::Translation> walk(uint64_t va) {
        const ziv_vm_region& r = va < region_end(low()) ? low() : high();
        if (va < r.virtual_base || va >= region_end(r)) return std::nullopt;
        uint32_t bits = 63 - __builtin_clzll(r.size_pages * kPage);
        return ziv_test::walk(r.root_pa, r.top_shift, bits, va - r.virtual_base, &table_at);
    }

    ziv_test::KernelHarness h;
};

}  // namespace vm_test
