// The register sampler: host programs in pm_buffer traced into ktr.
#pragma once
#include <stdint.h>

void pm_sampler_init();  // PM initialisation step 7: sampler and "sampler_work"
// Host message type 5: the answer word.
uint64_t pm_sampler_host_message(uint64_t word);
// The virtual base and length of the mapped sampler window (physical
// 0x200000000); the init maps the window itself when nobody set it.
void pm_sampler_set_window(uint64_t base, uint64_t length);
