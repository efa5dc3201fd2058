// What the chip devices need to know of the power-state machine: the state
// a transition in progress enters, the nap mode and the host's state. The
// power-state machine provides these three calls; until it is part of the
// image (the references are weak) the answers are those of an image that
// never changes power state: no transition, nap mode 1, host state 1.
#pragma once
#include <stdint.h>

extern "C" {
uint32_t _ziv_power_transition_target(void) __attribute__((weak));
uint32_t _ziv_power_nap_mode(void) __attribute__((weak));
uint32_t _ziv_power_host_state(void) __attribute__((weak));
}

#define ZIV_POWER_STATE_ON 33u
#define ZIV_POWER_STATE_SLEEP 16u
#define ZIV_POWER_STATE_NAP 8u
#define ZIV_POWER_NAP_MODE_RETENTION 2u

static inline uint32_t ziv_power_transition_target(void) {
    return _ziv_power_transition_target ? _ziv_power_transition_target() : ZIV_POWER_STATE_ON;
}
static inline bool ziv_power_targets_sleep(void) { return ziv_power_transition_target() == ZIV_POWER_STATE_SLEEP; }
static inline uint32_t ziv_power_nap_mode(void) { return _ziv_power_nap_mode ? _ziv_power_nap_mode() : 1u; }
static inline bool ziv_power_host_running(void) {
    return _ziv_power_host_state && _ziv_power_host_state() == ZIV_POWER_STATE_ON;
}
