// Placeholder until the part's chip table lands.
#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/pm_config.h"

void pm_chip_fill_perf(pm_config_t& config) { config.hist_group_limit = kPmHistGroupLimit; }
