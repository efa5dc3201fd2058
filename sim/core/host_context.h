// Execution contexts on host stacks: the switch is a few lines of assembly
// that save the callee-saved registers and the stack pointer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sim {

struct HostContext {
  void* sp = nullptr;            // saved stack pointer while not running
  void* stack_base = nullptr;    // lowest usable address (for sanitizers)
  size_t stack_size = 0;
  void* mapping = nullptr;       // mmap'd region including the guard page
  size_t mapping_size = 0;
  void* fake_stack = nullptr;    // AddressSanitizer bookkeeping
  void* tsan_fiber = nullptr;    // ThreadSanitizer's fiber for this stack
  const void* frame = nullptr;   // the kernel frame this context carries, once bound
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
// Describes the calling host thread's own stack (for the switch annotations).
void context_adopt_current_thread(HostContext* ctx);
// First call on a fresh context, before anything else runs on it.
void context_entered();
// Saves the running context into `from` and resumes `to`.
void context_switch(HostContext* from, HostContext* to);
// True once `ctx` may be resumed: no core runs on it or is still leaving it.
inline bool context_free(const HostContext* ctx) { return !ctx->live.load(std::memory_order_acquire); }

}  // namespace sim
