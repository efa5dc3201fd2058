/*
 * Builds and switches the stacks that simulated threads run on, and measures how deep each one
 * went. A new context gets a mapped, painted stack topped by a hand-made register frame, so the
 * first switch to it starts its entry like any resume. Each switch leaves a note in a thread-local
 * slot, and the side that arrives uses it to mark the departed context free. A context must
 * therefore be switched away from, and seen free, before another core resumes or destroys it.
 */
#include "sim/core/host_context.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "sim/core/sanitizers.h"

#ifdef ZIV_SIM_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef ZIV_SIM_TSAN
#include <sanitizer/tsan_interface.h>
#endif

extern "C" void ziv_sim_stack_switch(void** save_sp, void* new_sp);
extern "C" void ziv_sim_stack_start();

namespace sim {

namespace {
size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The context the running one was switched from: the arriving side marks it
// left, once its stack pointer is saved.
thread_local HostContext* t_leaving = nullptr;

// Out of line: the compiler takes the thread pointer for constant within a
// function, while the code after a switch may run on another core's thread
// (a context that moved), whose own slot must be the one read.
__attribute__((noinline)) void mark_left() {
    // The release store pairs with the acquire load in context_free: a core that reads false there
    // also sees the saved stack pointer.
    if (t_leaving) t_leaving->live.store(false, std::memory_order_release);
    t_leaving = nullptr;
}
}  // namespace

#ifdef ZIV_SIM_ASAN
#define ZIV_SIM_RAW_STACK_READ __attribute__((no_sanitize_address))
#else
#define ZIV_SIM_RAW_STACK_READ
#endif

// Reads below a switched-out context's stack pointer, where the sanitizer
// may still keep a dead frame's red zones.
ZIV_SIM_RAW_STACK_READ uint64_t raw_word(const uint64_t* p) { return *static_cast<const volatile uint64_t*>(p); }

void paint(void* base, void* end) {
    for (auto* p = static_cast<uint64_t*>(base); p < static_cast<uint64_t*>(end); ++p) *p = kStackPaint;
}

void context_create(HostContext* ctx, size_t size, ContextEntry entry, uint64_t a0, uint64_t a1) {
    size_t page = page_size();
    // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288, and the guard page
    // makes the mapping 16384.
    size = (size + page - 1) & ~(page - 1);
    size_t total = size + page;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) abort();
    mprotect(map, page, PROT_NONE);  // guard page below the stack
    ctx->mapping = map;
    ctx->mapping_size = total;
#ifdef ZIV_SIM_TSAN
    ctx->tsan_fiber = __tsan_create_fiber(0);
#endif
    ctx->stack_base = static_cast<char*>(map) + page;
    ctx->stack_size = size;
    auto* top = reinterpret_cast<uint64_t*>(static_cast<char*>(ctx->stack_base) + size);
#if defined(__x86_64__)
    // Seven words in the order the switch restores them, so sp ends at top - 7. Once they are
    // consumed, the stack pointer is back at the page-aligned top.
    uint64_t* sp = top - 1;
    *sp = reinterpret_cast<uint64_t>(&ziv_sim_stack_start);
    *--sp = 0;                                  // rbp
    *--sp = 0;                                  // rbx
    *--sp = reinterpret_cast<uint64_t>(entry);  // r12
    *--sp = a0;                                 // r13
    *--sp = a1;                                 // r14
    *--sp = 0;                                  // r15
    ctx->sp = sp;
    paint(ctx->stack_base, sp);
#elif defined(__aarch64__)
    // 22 words are 176 bytes, a multiple of 16, as AArch64 requires of a stack pointer used for
    // memory access.
    uint64_t* sp = top - 22;
    std::memset(sp, 0, 22 * sizeof(uint64_t));
    sp[0] = reinterpret_cast<uint64_t>(entry);                  // x19
    sp[1] = a0;                                                 // x20
    sp[2] = a1;                                                 // x21
    sp[11] = reinterpret_cast<uint64_t>(&ziv_sim_stack_start);  // x30
    ctx->sp = sp;
    paint(ctx->stack_base, sp);
#endif
    ctx->painted = true;
}

// Scans up from the lowest address to the first word without paint, so the cost grows with the
// unused part. A context that never ran already reports its prepared frame: 56 bytes on x86-64.
uint64_t context_stack_used(const HostContext* ctx) {
    if (!ctx->painted) return 0;
    auto* p = static_cast<const uint64_t*>(ctx->stack_base);
    auto* top = reinterpret_cast<const uint64_t*>(static_cast<const char*>(ctx->stack_base) + ctx->stack_size);
    while (p < top && raw_word(p) == kStackPaint) ++p;
    return static_cast<uint64_t>(reinterpret_cast<const char*>(top) - reinterpret_cast<const char*>(p));
}

bool context_stack_passed(const HostContext* ctx, uint64_t bytes) {
    constexpr uint64_t kProbeWords = 4;
    // The four probed words must lie inside the stack; otherwise the reads would reach the guard
    // page.
    if (!ctx->painted || bytes + kProbeWords * 8 > ctx->stack_size) return false;
    auto* limit =
        reinterpret_cast<const uint64_t*>(static_cast<const char*>(ctx->stack_base) + ctx->stack_size - bytes);
    for (uint64_t i = 1; i <= kProbeWords; ++i)
        if (raw_word(limit - i) != kStackPaint) return true;
    return false;
}

// Does nothing without a mapping, so a second call or an adopted thread's context is left alone.
void context_destroy(HostContext* ctx) {
    if (!ctx->mapping) return;
#ifdef ZIV_SIM_ASAN
    // Poison left by abandoned frames would otherwise outlive the mapping and hit whatever is
    // mapped here next.
    ASAN_UNPOISON_MEMORY_REGION(ctx->stack_base, ctx->stack_size);
#endif
    munmap(ctx->mapping, ctx->mapping_size);
#ifdef ZIV_SIM_TSAN
    __tsan_destroy_fiber(ctx->tsan_fiber);
#endif
    ctx->sp = ctx->stack_base = ctx->mapping = ctx->fake_stack = ctx->tsan_fiber = nullptr;
    ctx->stack_size = ctx->mapping_size = 0;
    ctx->frame = nullptr;
    ctx->painted = false;
    ctx->watched_bytes = 0;
    ctx->firmware_stack_top = 0;
    ctx->low_water = 0;
    ctx->stack_origin = 0;
    ctx->live.store(false, std::memory_order_relaxed);
}

// The mapping stays null because the stack belongs to the host thread. The context is live at
// once, since the caller is already running on it.
void context_adopt_current_thread(HostContext* ctx) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void* base = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    ctx->stack_base = base;
    ctx->stack_size = size;
    ctx->live.store(true, std::memory_order_relaxed);
#ifdef ZIV_SIM_TSAN
    ctx->tsan_fiber = __tsan_get_current_fiber();
#endif
}

// A fresh context starts at its entry, not after the switch call in switch_stacks, so it has to do
// that function's closing steps itself.
void context_entered() {
#ifdef ZIV_SIM_ASAN
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    mark_left();
}

namespace {
// What follows the assembly call runs only when `from` is resumed, possibly on another host
// thread. The closing mark_left then concerns the context that switched back here, not `to`.
void switch_stacks(HostContext* from, HostContext* to) {
#if defined(ZIV_SIM_ASAN)
    __sanitizer_start_switch_fiber(&from->fake_stack, to->stack_base, to->stack_size);
    ziv_sim_stack_switch(&from->sp, to->sp);
    __sanitizer_finish_switch_fiber(from->fake_stack, nullptr, nullptr);
#elif defined(ZIV_SIM_TSAN)
    __tsan_switch_to_fiber(to->tsan_fiber, 0);
    ziv_sim_stack_switch(&from->sp, to->sp);
#else
    ziv_sim_stack_switch(&from->sp, to->sp);
#endif
    mark_left();
}
}  // namespace

void context_switch(HostContext* from, HostContext* to) {
    to->live.store(true, std::memory_order_relaxed);
    t_leaving = from;
    switch_stacks(from, to);
}

void context_pass(HostContext* from, HostContext* to) {
    to->live.store(true, std::memory_order_relaxed);
    // With the slot empty, mark_left on the arriving side changes nothing and `from` keeps its
    // live flag.
    t_leaving = nullptr;
    switch_stacks(from, to);
}

}  // namespace sim
