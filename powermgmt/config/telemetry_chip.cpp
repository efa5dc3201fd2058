// Placeholder until the part's chip table lands.
#include "powermgmt/config/pm_config.h"

void pm_chip_fill_telemetry(pm_config_t&) {}
