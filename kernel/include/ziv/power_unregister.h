// Taking a power-state callback back out of the kernel's lists.
#pragma once
#include "ziv/power.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clears the entry of `function` in the local and the host list (the
// entry stays, calling nothing, so that a walk in progress keeps its
// place): 0; 0x8000000C when it is in neither; 0x80000001 for NULL.
ziv_status_t _ziv_power_unregister_callback(ziv_power_callback_t function);

#ifdef __cplusplus
}
#endif
