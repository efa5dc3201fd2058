// Placeholder until the performance-state part lands.
#include "powermgmt/pstate/pstate.h"

void pm_core_init() {}
uint32_t pm_perf_request_post(uint64_t) { return 0x80000007; }
