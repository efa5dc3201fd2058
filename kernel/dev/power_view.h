// What the chip devices need to know of the power-state machine: the state
// a transition in progress enters, the nap mode and the host's state
// (ziv/power.h; the power-state machine is part of every image).
#pragma once
#include <stdint.h>

#include "ziv/power.h"

#define ZIV_POWER_STATE_ON ZIV_POWER_ON
#define ZIV_POWER_STATE_SLEEP ZIV_POWER_SLEEP
#define ZIV_POWER_STATE_NAP ZIV_POWER_NAP
#define ZIV_POWER_NAP_MODE_RETENTION ZIV_POWER_NAP_MODE_RETAIN

static inline uint32_t ziv_power_transition_target(void) { return _ziv_power_transition_target(); }
static inline bool ziv_power_targets_sleep(void) { return ziv_power_transition_target() == ZIV_POWER_STATE_SLEEP; }
static inline uint32_t ziv_power_nap_mode(void) { return _ziv_power_nap_mode(); }
static inline bool ziv_power_host_running(void) { return _ziv_power_host_state() == ZIV_POWER_STATE_ON; }
