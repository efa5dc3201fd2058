// The PM initialisation the init message runs, in its order: devices, the
// PM core, each enabled feature, the directory, then the answer.
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/props/props.h"
#include "powermgmt/pstate/pstate.h"
#include "powermgmt/sampler/sampler.h"
#include "powermgmt/telemetry/telemetry.h"
#include "powermgmt/thermal/thermal.h"

namespace {

// Keeps the low 26 bits of the page number, so 0x4000001 would be sent as 1.
constexpr uint32_t kPageNumberBits = 0x3FFFFFF;

bool telemetry_on() { return zura_patch.pmon || zura_patch.pmut || zura_patch.pbat; }

void start_telemetry_device() {
    // The alternative device is used only when no spmi device is configured.
    _ziv_device* d = pm_config.spmi ? pm_config.spmi : pm_config.alt_telemetry;
    if (!d) return;
    if (d == pm_config.spmi) zura_start_device(zura_spmi_controller());
    zura_start_device(d);
    // A device that could not be mapped is not published, so zura_telemetry_device keeps its
    // earlier value.
    if (ZIV_dev_is_mapped(d)) zura_telemetry_device = d;
}

void start_devices() {
    const zura_patch_values& p = zura_patch;
    if (telemetry_on()) start_telemetry_device();
    // Any non-zero tgph selects 3, whatever dock says. Otherwise dock is capped at 4: 2 stays 2, 5
    // becomes 4.
    if (p.dock || p.tgph) zura_aux_start(p.tgph ? 3 : (p.dock < 4 ? p.dock : 4));
    if (p.tgph) pm_telemetry_block_init();
}

void answer_init() {
    // Runs after pm_ehub_start; without ehub the host receives page 0.
    uint32_t page = pm_config.ehub ? pm_ehub_page_number() & kPageNumberBits : 0;
    zura_send(zura_word(0, 2, page));
    zura_flag_set(&zura_hello_done);
}

}  // namespace

void zura_pm_init() {
    const zura_patch_values& p = zura_patch;
    start_devices();
    if (pm_config.core) pm_core_init();
    if (p.nrgd) pm_dram_init();
    // Three features share this step, so it runs once for any of them, ahead of the pmon and
    // battery steps.
    if (telemetry_on()) pm_telemetry_init();
    if (p.pmon) pm_pmon_init();
    if (p.smpl) pm_sampler_init();
    if (p.pbat) pm_battery_init();
    if (p.fstd) pm_fast_die_init();
    if (p.scht) pm_sochot_init();
    if (pm_config.vt) pm_vt_init();
    if (pm_config.ehub) pm_ehub_start();
    pm_directory_build();
    answer_init();
}
