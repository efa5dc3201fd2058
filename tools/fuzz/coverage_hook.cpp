// Edge coverage for the engine from the compiler's own instrumentation
// (-fsanitize-coverage=trace-pc calls this at every basic block): the
// engine's map counts transitions between blocks, as its own passes do.
#include <cstdint>

extern "C" {
extern uint8_t* __afl_area_ptr;

namespace {
constexpr uintptr_t kMapMask = (1u << 16) - 1;  // the engine's default map of 64 KiB
thread_local uintptr_t g_previous;
}  // namespace

__attribute__((no_sanitize_coverage, no_sanitize_address)) void __sanitizer_cov_trace_pc() {
    uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    uintptr_t block = (pc ^ (pc >> 16)) & kMapMask;
    __afl_area_ptr[block ^ g_previous]++;
    g_previous = block >> 1;
}
}
