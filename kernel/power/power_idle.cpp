// The idle words of the display build (ziv/power_idle.h): plain words the
// power thread reads, written atomically from any thread.
#include "ziv/power_idle.h"

#include "arch/cpu.h"

namespace {
constexpr uint64_t kDefaultRequestArgument = 0x10000;
constexpr uint64_t kAidrFeatureBits = 0xC;
uint64_t s_default_request;
uint32_t s_state_word;
uint64_t s_hook;
}  // namespace

extern "C" {

void _ziv_power_default_request(void) {
    __atomic_store_n(&s_default_request, kDefaultRequestArgument << 32, __ATOMIC_RELEASE);
}
uint64_t _ziv_power_default_request_word(void) { return __atomic_load_n(&s_default_request, __ATOMIC_ACQUIRE); }
void _ziv_power_set_state_word(uint32_t word) { __atomic_store_n(&s_state_word, word, __ATOMIC_RELEASE); }
uint32_t _ziv_power_get_state_word(void) { return __atomic_load_n(&s_state_word, __ATOMIC_ACQUIRE); }
void _ziv_power_set_hook(uint64_t value) { __atomic_store_n(&s_hook, value, __ATOMIC_RELEASE); }
uint64_t _ziv_power_get_hook(void) { return __atomic_load_n(&s_hook, __ATOMIC_ACQUIRE); }
bool _ziv_arch_has_aidr_feature(void) { return (ziv_cpu_sysreg_read(ZIV_SYSREG_AIDR_EL1) & kAidrFeatureBits) != 0; }

}  // extern "C"
