// Busy/idle accounting around low-power waits, in timebase ticks.
#pragma once
#include <stdint.h>

void ziv_duty_enter_idle(void);  // closes the busy period, opens an idle one
void ziv_duty_enter_busy(void);  // closes the idle period, opens a busy one
void ziv_duty_count_sleep(void);
void ziv_duty_count_wake(void);
