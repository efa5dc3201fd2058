// Timing hooks of the performance endpoint (index 3), called by the service
// loop and the shim interrupts. The interrupt hooks run with interrupts
// masked by the kernel.
#pragma once
#include <stdint.h>

namespace vorio {

constexpr uint32_t kPerfSlots = 100;

void perfBusyStart();
void perfBusyEnd();
void perfCountLoop();
void perfCountSleep();
void perfSleepStart();
void perfSleepEnd();
void perfInterruptStart();
void perfInterruptEnd();
// slot = direction + 2 x channel (M2D = 1, D2M = 0); slots above 99 untimed.
void perfSlotStart(uint32_t slot);
void perfSlotEnd(uint32_t slot);
// Clears the statistics and restarts the reset time.
void perfReset();

}  // namespace vorio
