// Energy report groups: one per EHUB channel, and the block energy model's
// blocks and devices.
#pragma once
#include <stdint.h>

#include "powermgmt/ehub/ehub_config.h"

void pm_ehub_counter_groups_init();  // "ECNTER", at the EHUB start

// The block energy model, integrated at every read.
uint64_t pm_energy_device_energy(uint32_t block, uint32_t device, uint64_t now);
uint64_t pm_energy_block_energy(uint32_t block, uint64_t now);
// A channel's energy in nJ: the page's total, or its counter scaled.
uint64_t pm_ehub_channel_energy(uint32_t channel);
