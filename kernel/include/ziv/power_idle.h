// The idle choice the display build makes for the power thread: the shared
// idle power-state word (1, 2 or 4), one 64-bit power value (the nap
// threshold in microseconds), the default local request, and whether the
// processor offers the implementation features of its auxiliary
// identification register (bits 2-3).
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the default local request: state 0 with argument 0x10000.
void _ziv_power_default_request(void);
// The request recorded last: the state in bits 0-31, the argument above.
uint64_t _ziv_power_default_request_word(void);
void _ziv_power_set_state_word(uint32_t word);
uint32_t _ziv_power_get_state_word(void);
void _ziv_power_set_hook(uint64_t value);
uint64_t _ziv_power_get_hook(void);
bool _ziv_arch_has_aidr_feature(void);

#ifdef __cplusplus
}
#endif
