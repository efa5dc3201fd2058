// Placeholder until the part's chip table lands.
#include "powermgmt/config/pm_config.h"

void pm_chip_fill_perf(pm_config_t&) {}
