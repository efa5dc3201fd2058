// Placeholder until the perf-driver part lands.
#include "powermgmt/perf/perf_driver.h"

uint32_t pm_perf_op(_ziv_device*, uint32_t, uint64_t, uint64_t*) { return 0x80000003; }
uint32_t pm_perf_common(pm_perf_driver*, uint32_t, uint64_t, uint64_t*) { return 0x80000003; }
