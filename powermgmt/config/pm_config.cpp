// pm_config and the image's one static initialiser: every chip table fills
// its sections before main runs.
#include "powermgmt/config/pm_config.h"

#include <string.h>

pm_config_t pm_config;

void pm_config_build() {
    memset(&pm_config, 0, sizeof pm_config);
    pm_chip_fill_core(pm_config);
    pm_chip_fill_perf(pm_config);
    pm_chip_fill_pstate(pm_config);
    pm_chip_fill_telemetry(pm_config);
    pm_chip_fill_thermal(pm_config);
}

namespace {

struct ConfigInitialiser {
    ConfigInitialiser() { pm_config_build(); }
};
ConfigInitialiser g_initialiser;

}  // namespace
