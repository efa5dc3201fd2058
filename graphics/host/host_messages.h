// Endpoint 33 ("gfx_ints"): kicks, the cache-maintenance doorbell and
// recovery requests, served in the mailbox interrupt path.
#pragma once
#include <stdint.h>

uint32_t vrezHostInterruptHandler(void* context, uint64_t message);
