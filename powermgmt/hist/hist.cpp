// Placeholder until the histogram part lands.
#include "powermgmt/hist/hist.h"

void pm_hist_register(const pm_hist*, const char*) {}
uint32_t pm_hist_sample(const pm_hist*, uint64_t) { return 0; }
void pm_hist_residency(const pm_hist*, uint64_t, uint64_t) {}
void pm_hist_clear(uint32_t) {}
void pm_hist_name(uint32_t, uint32_t, const char*) {}
