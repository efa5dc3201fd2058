// Register polling with a time budget: busy-waits on a 32-bit register of a
// window until (value & mask) == expected. An overrun is fatal when the
// host's configuration says so; otherwise it is logged once and the wait
// goes on until the value comes or recovery starts.
#pragma once
#include <stdint.h>

void vrezPIOPoll(uint32_t window, uint32_t offset, uint32_t expected, uint32_t mask, uint32_t budget_us,
                 const char* name);
