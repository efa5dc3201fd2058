// A stack moved into a guarded window: the same bytes at the window's
// middle, the old mapping gone, unaligned input left as it is, and a write
// just past either end of the stack stops the core with a translation
// fault instead of landing in the memory next to it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "ziv/heap.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace {

using chip_test::note;

constexpr uint64_t kStack = 0x2000;
constexpr uint64_t kWindow = 0x20000;

class GuardedStack : public chip_test::Fixture {};

TEST_F(GuardedStack, MovesIntoTheMiddleOfAWindowAndLeavesItsOldMapping) {
    run([] {
        auto* stack = static_cast<uint8_t*>(_ziv_libc_aligned_alloc(4096, kStack));
        stack[0] = 0x11;
        stack[kStack - 1] = 0x22;
        uint8_t *unaligned = stack + 16, *short_size = stack;
        ziv_stack_guard_remap(&unaligned, kStack);
        ziv_stack_guard_remap(&short_size, 100);
        note(unaligned == stack + 16 && short_size == stack ? "unaligned left" : "unaligned moved");
        // The general region hands out ranges in address order: the window
        // begins right behind a probe page taken just before.
        uint64_t probe = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, 0x1000);
        uint8_t* base = stack;
        ziv_stack_guard_remap(&base, kStack);
        note(reinterpret_cast<uint64_t>(base) == probe + 0x1000 + (kWindow - kStack) / 2 ? "in the middle"
                                                                                         : "elsewhere");
        note(std::to_string(base[0]) + " " + std::to_string(base[kStack - 1]));
        note(ZIV_mmu_virt_to_phys(ZIV_mmu_page_for_ptr(stack)) == ~0ull ? "old mapping gone" : "old mapping kept");
        note(_ziv_mmu_get_attributes(ZIV_mmu_page_for_ptr(base - 1), nullptr) == 0 &&
                     _ziv_mmu_get_attributes(ZIV_mmu_page_for_ptr(base + kStack), nullptr) == 0
                 ? "guarded"
                 : "open");
    });
    EXPECT_EQ(chip_test::g_log,
              (std::vector<std::string>{"unaligned left", "in the middle", "17 34", "old mapping gone", "guarded"}));
}

// A write `past` bytes from the moved stack's base (one of its ends).
class GuardedStackOverflow : public GuardedStack, public ::testing::WithParamInterface<int64_t> {};

TEST_P(GuardedStackOverflow, AWritePastAnEndFaults) {
    static int64_t s_past;
    static uint64_t s_target;
    s_past = GetParam();
    std::string stop = run_to_stop([] {
        auto* stack = static_cast<uint8_t*>(_ziv_libc_aligned_alloc(4096, kStack));
        uint8_t* base = stack;
        ziv_stack_guard_remap(&base, kStack);
        base[0] = 1;
        base[kStack - 1] = 1;
        note("inside written");
        s_target = reinterpret_cast<uint64_t>(base) + s_past;
        reinterpret_cast<volatile uint8_t*>(base)[s_past] = 1;
        note("past the end written");
    });
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"inside written"}));
    // A data abort of a write at this level (EC 0x25, WnR), a translation
    // fault at level 3, at the guard page's address.
    char expected[64];
    snprintf(expected, sizeof expected, "esr 0x96000047 far %#llx", (unsigned long long)s_target);
    EXPECT_NE(stop.find(expected), std::string::npos) << stop;
}

INSTANTIATE_TEST_SUITE_P(BelowAndAbove, GuardedStackOverflow, ::testing::Values(int64_t(-1), int64_t(kStack)));

}  // namespace
