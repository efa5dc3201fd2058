// Rail voltages, refreshed after the samples of row 0.
#include "powermgmt/telemetry/telemetry_internal.h"

namespace {
uint32_t g_rail_mv[12];
}

// base + code x 3.125 mV, in fixed point as the chip's tables give it.
uint32_t pm_rail_code_mv(uint32_t base_mv, uint8_t code) {
    return base_mv + uint32_t((uint64_t(code) * 0xc8000000afull) >> 38);
}

void pm_rails_refresh(const pm_telemetry_config* config) {
    if (!config) return;
    _ziv_device* driver = config->rows[0].driver;
    for (uint32_t k = 0; k < 12; ++k) {
        const pm_rail_source& rail = config->rails[k];
        uint8_t code = 0;
        if (!rail.reg) {
            g_rail_mv[k] = rail.fixed_mv;
        } else if (driver && pm_pmu_read(driver, rail.reg, &code, 1) == 0) {
            g_rail_mv[k] = pm_rail_code_mv(rail.base_mv, code);
        }  // a failed read keeps the last voltage
    }
}

uint32_t pm_rail_mv(uint32_t rail) { return rail < 12 ? g_rail_mv[rail] : 0; }
