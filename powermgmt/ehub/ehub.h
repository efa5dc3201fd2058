// EHUB energy accounting, energy report groups, the DRAM and DCS models.
#pragma once
#include <stdint.h>

void pm_ehub_platform_init();    // platform start, with an EHUB table: page, cookie, node table, "EHUB"
void pm_energy_groups_init();    // PM initialisation step 3: the energy report groups
void pm_dram_init();             // step 4 (NRGD): DRAM report groups and model
void pm_ehub_start();            // step 12: channel table and energy counters
uint32_t pm_ehub_page_number();  // for the init answer; 0 without EHUB
uint64_t pm_ehub_enable(bool on, uint64_t channel_mask);
uint32_t pm_ehub_account(uint32_t node, uint32_t instance, uint64_t count, uint64_t now, uint64_t energy_nj,
                         uint32_t power_mw, uint32_t v0, uint32_t v1, uint32_t v2);
void pm_ehub_attach_ring(uint32_t node, uint64_t page, uint32_t entries);
uint32_t pm_ehub_detach_ring(uint32_t node, uint64_t page);  // the answer's bits 0-15
// One DCS/DRAM sample of the agent sampling (interval in timebase ticks).
void pm_dcs_sample(uint64_t interval_ticks, uint64_t now);

// Enables the channels of `wanted` that are off and disables those on that
// it leaves out; the enabled mask that results (doorbell, "ehub-node-mask").
uint64_t pm_ehub_apply_mask(uint64_t wanted);
// The doorbell's event source on `workloop` (the endpoint workloop at the
// EHUB start) and its action.
struct _ziv_workloop;
void pm_ehub_doorbell_attach(_ziv_workloop* workloop);
uint32_t pm_ehub_doorbell_action(void* context);
