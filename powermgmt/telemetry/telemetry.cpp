// The telemetry's entry points: what the hello says about it, the PM
// initialisation's step and the rows' power callback.
#include "powermgmt/telemetry/telemetry.h"

#include "kernel/dev/intc.h"
#include "powermgmt/config/telemetry_chip.h"
#include "powermgmt/telemetry/telemetry_internal.h"
#include "ziv/power.h"

namespace {

constexpr uint32_t kWorkStackBytes = 2048;
constexpr uint32_t kWorkPriority = 16;

_ziv_workloop g_work;
alignas(16) uint8_t g_work_stack[kWorkStackBytes];
bool g_ready;

bool wanted() { return zura_patch.pmut || zura_patch.pmon || zura_patch.pbat; }

}  // namespace

// Rows stop when the core goes down from running and start again on its
// return; their subscribers stay.
void pm_telemetry_power(void*, uint32_t old_state, uint32_t new_state) {
    if (zura_going_down(old_state, new_state)) pm_rows_power(false);
    if (zura_coming_up(old_state, new_state)) pm_rows_power(true);
}

bool pm_telemetry_ready() { return g_ready; }

uint32_t pm_telemetry_row_count() {
    const pm_telemetry_config* config = pm_config.telemetry;
    if (!wanted() || !config) return 0;
    return config->row_count < kPmRows ? config->row_count : kPmRows;
}

void pm_telemetry_init() {
    const pm_telemetry_config* config = pm_config.telemetry;
    if (!wanted() || !config || g_ready) return;
    pm_lock_init(&pm_telemetry_lock);
    ZIV_workloop_init(&g_work, "pmu_telemetry_work", g_work_stack, kWorkStackBytes, kWorkPriority);
    pm_rows_setup(config, &g_work);
    pm_pmu_interrupt_setup(config->rows[0].driver, &g_work);
    // The PMU's input on the secondary controller.
    if (pm_config.intc) pm_pmu_attach_line(pm_config.intc, ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, pmu_chip::kIrqLine));
    pm_channel_names_publish(config);
    ZIV_power_register_callback(pm_telemetry_power, nullptr);
    g_ready = true;
}
