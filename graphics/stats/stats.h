// The host-visible statistics and event rings, and the utilisation
// accounting that feeds statistics record 4.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Appends statistics record `type` with up to eight values (the rest 0).
void vrezStatsAdd(uint32_t type, uint64_t v1 = 0, uint64_t v2 = 0, uint64_t v3 = 0, uint64_t v4 = 0, uint64_t v5 = 0,
                  uint64_t v6 = 0, uint64_t v7 = 0, uint64_t v8 = 0);
// Appends one 56-byte record to the firmware-to-host event ring; false when
// it was dropped (ring full, or absent).
bool vrezEventRingAppend(const void* record);
extern uint32_t vrezStatsDropped, vrezEventsDropped;
extern uint8_t vrezStatsWarned;
extern uint32_t vrezStatsLastNotified;

// The event-ring lock (statistics and event rings): blocking in thread
// context, a single attempt with interrupts masked.
bool vrezEventRingLockTake();
void vrezEventRingLockGive();
