// Busy/idle accounting around low-power waits, in timebase ticks.
#pragma once
#include <stdint.h>

void ziv_duty_enter_idle(void);  // closes the busy period, opens an idle one
void ziv_duty_enter_busy(void);  // closes the idle period, opens a busy one
void ziv_duty_count_sleep(void);
// Opens the first busy period now (the platform start calls it) and
// answers the number of duty-cycle windows: the configured count, or 32
// when it lies outside 1..256.
uint32_t ziv_duty_start_window(uint32_t configured_windows);
void ziv_duty_count_wake(void);
// For the reporting providers: closes a busy period that is running (its
// time so far is added to the busy total and a new one opens now), then
// answers both totals in ticks. Any context.
void ziv_duty_totals(uint64_t* busy_ticks, uint64_t* idle_ticks);
