// Execution contexts on host stacks: the switch is a few lines of assembly
// that save the callee-saved registers and the stack pointer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sim {

// The stack the kernel gave a thread, which it would run on in hardware.
struct FirmwareStack {
    uint64_t top = 0;
    uint64_t bytes = 0;
};

struct HostContext {
    void* sp = nullptr;          // saved stack pointer while not running
    void* stack_base = nullptr;  // lowest usable address (for sanitizers)
    size_t stack_size = 0;
    void* mapping = nullptr;  // mmap'd region including the guard page
    size_t mapping_size = 0;
    void* fake_stack = nullptr;   // AddressSanitizer bookkeeping
    void* tsan_fiber = nullptr;   // ThreadSanitizer's fiber for this stack
    const void* frame = nullptr;  // the kernel frame this context carries, once bound
    // The firmware's own stack size for the thread this context carries (0:
    // none given): use beyond it is an overflow.
    uint64_t watched_bytes = 0;
    // That stack's top (0: none given): an address on this host stack is
    // the firmware's at the same depth below it.
    uint64_t firmware_stack_top = 0;
    bool painted = false;  // created here, so its stack was painted
    // The lowest stack pointer of the carried thread's firmware frames seen
    // so far (the execution hook's ziv_sim_stack_low, folded in at each
    // exception entry); 0 before the thread ran.
    uint64_t low_water = 0;
    uint64_t low_water_pc = 0;  // the firmware code that went that deep
    // Where the thread's own frames begin (below the port's start frame); 0:
    // the top of the stack.
    uint64_t stack_origin = 0;
    // Set while a core runs on this stack, until the core that leaves it has
    // saved its stack pointer: a context that migrates to another core (a
    // kernel thread picked up there) may be resumed only after that.
    std::atomic<bool> live{false};
};

using ContextEntry = void (*)(uint64_t a0, uint64_t a1);

// Allocates a stack of `size` bytes (plus a guard page below it) and prepares
// `ctx` so that the first switch to it calls entry(a0, a1). The entry must
// never return.
void context_create(HostContext* ctx, size_t size, ContextEntry entry, uint64_t a0, uint64_t a1);
void context_destroy(HostContext* ctx);
// A created context's stack is painted below its first frame; the deepest
// word that no longer holds the paint is its high-water mark.
constexpr uint64_t kStackPaint = 0x544E494150545348ull;  // "HSTPAINT"
// Bytes of the stack used so far (top down to the high-water mark); 0 for a
// context without a painted stack.
uint64_t context_stack_used(const HostContext* ctx);
// True when the paint just below `bytes` from the top is gone: the stack
// went deeper than `bytes` (a quick test of a few words, not a full scan).
bool context_stack_passed(const HostContext* ctx, uint64_t bytes);
// The top of a context's stack (its highest address).
inline uint64_t context_stack_top(const HostContext* ctx) {
    return reinterpret_cast<uint64_t>(ctx->stack_base) + ctx->stack_size;
}
// Describes the calling host thread's own stack (for the switch annotations).
void context_adopt_current_thread(HostContext* ctx);
// First call on a fresh context, before anything else runs on it.
void context_entered();
// Saves the running context into `from` and resumes `to`.
void context_switch(HostContext* from, HostContext* to);
// The same, but `from` stays live: its core only waits for its turn (the
// sequential mode's pass between the host side and the cores), so no other
// core may resume or free it meanwhile.
void context_pass(HostContext* from, HostContext* to);
// True once `ctx` may be resumed: no core runs on it or is still leaving it.
inline bool context_free(const HostContext* ctx) { return !ctx->live.load(std::memory_order_acquire); }

}  // namespace sim
