// The background thread's progress check: its tick count, the hang states
// it keeps per hardware slot, and the re-arming of its timer.
#pragma once
#include <stdint.h>

struct vrez_progress_state {
    uint32_t ticks;
};
extern vrez_progress_state vrez_progress;

void vrezProgressTimerArm();
// The hang detection of one tick over the active slots.
void vrezProgressCheckSlots();
