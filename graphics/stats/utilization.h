// Idle accounting: four accumulators (vertex, pixel, compute, all three),
// opened when a data master runs out of work and closed when work is
// submitted; reported as busy percentages in statistics record 4.
#pragma once
#include <stdint.h>

#include "graphics/host/host_layout.h"

constexpr uint32_t kVrezDataMasters = 3, kAllThree = 3;
extern vrez_layout::IdleAccumulator vrezIdle[4];

void vrezUtilizationInit(void* block);
void vrezUtilizationIdleStart(uint32_t data_master);
void vrezUtilizationIdleEnd(uint32_t data_master);
void vrezUtilizationEndIdle();
void vrezStatsPostUtilization();
void vrezUtilizationPublish();
// Time as the host sees it (timebase plus the host's offset).
uint64_t vrezNow();
