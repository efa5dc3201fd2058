// Hooks between the kernel and the image, and the platform wait hooks.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Image hooks (the image defines them). The image's `main` reaches the
// kernel as _ziv_image_main: the build binds the name.
int _ziv_image_main(void);
uint32_t ZIV_platform_clear_zerofill(void);

// The chip revision the loader recorded: 0, or 0x8000000C when it
// recorded none; 0x80000001 for a null out pointer.
ziv_status_t ZIV_platform_get_chip_revision(uint32_t* revision);

// Wait hook: the scheduler's idle wait and the halt loop call it.
extern void (*_ziv_arch_wait_for_interrupt)(void);
void _ziv_arch_wait_for_interrupt_plain(void);
uint32_t _ziv_arch_wait_for_interrupt_retention(void);
void _ziv_arch_wait_for_interrupt_deep(void);

uint32_t ZIV_power_get_duty_cycle(void);
// The reporting groups' form: a running busy period is closed first.
uint32_t ZIV_power_report_duty_cycle(void);
uint32_t ZIV_power_get_sleep_count(unsigned cpu);
uint32_t ZIV_power_get_wake_count(unsigned cpu);

#ifdef __cplusplus
}
#endif
