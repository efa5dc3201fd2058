// Starting compute slots from the interrupt side: a slot in state 1 gets
// its start request once and its go bit.
#pragma once
#include <stdint.h>

struct vrez_compute_start {
    uint32_t started;  // slots given their start request
    uint32_t running;  // slots given their go bit
};
extern vrez_compute_start vrez_cdm_start;

// 1 when a slot of `mask` was started.
uint32_t vrezCDMSlotStart(uint32_t mask);
