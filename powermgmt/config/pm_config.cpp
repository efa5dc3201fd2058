// Placeholder until the configuration part lands.
#include "powermgmt/config/pm_config.h"

pm_config_t pm_config;
