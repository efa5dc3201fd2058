// The processor context saved before a power-down, and the resume path the
// entry code takes when the core starts again with its boot marker at
// 0xCAFE4B0B and a resume address recorded (Part of start-up's per-CPU
// state in `_ziv_power_block`). Power thread only, interrupts masked.
#pragma once
#include <stdint.h>

// Saves this CPU's context, records the resume address and writes the boot
// marker 0xCAFE4B0B (a later start is a resume). Answers 0 now, and 1 when
// execution comes back out of the save through the context (a hardware
// port; on the simulated core the power-down call returns instead).
uint32_t ziv_hibernation_save(void);
// State 1 keeps no context: the recorded resume address is cleared, so the
// next start is a cold start.
void ziv_hibernation_forget(void);
// Powers the core down. Returns only through a saved context, once the
// restarted core's resume path has restored it.
void ziv_hibernation_power_down(void);

extern "C" {
// The resume address: entered by the entry code on the restarted core with
// translation on and the boot marker already 0xBAADF1AC. Never returns.
__attribute__((noreturn)) void _ziv_hibernation_resume(uint32_t cpu);
}
