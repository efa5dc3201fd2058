// Placeholder until the thermal part lands.
#include "powermgmt/thermal/thermal.h"

void pm_fast_die_init() {}
void pm_sochot_init() {}
void pm_vt_init() {}
bool pm_fast_die_host_message(uint64_t, uint64_t*) { return false; }
