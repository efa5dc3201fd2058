// Placeholder until the EHUB part lands.
#include "powermgmt/ehub/ehub.h"

// EHUB and DRAM entry points that do nothing: no register or state is touched, masks and the page
// number come back 0, and accounting answers 255 whatever it is given.
void pm_ehub_platform_init() {}
void pm_energy_groups_init() {}
void pm_dram_init() {}
void pm_ehub_start() {}
uint32_t pm_ehub_page_number() { return 0; }
uint64_t pm_ehub_enable(bool, uint64_t) { return 0; }
uint32_t pm_ehub_account(uint32_t, uint32_t, uint64_t, uint64_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 255;
}
void pm_ehub_attach_ring(uint32_t, uint64_t, uint32_t) {}
uint32_t pm_ehub_detach_ring(uint32_t, uint64_t) { return 0; }
void pm_dcs_sample(uint64_t, uint64_t) {}
