// The DRAM model from the host and the DRAM report groups.
#include "powermgmt/ehub/dram_model.h"

#include <stdio.h>
#include <string.h>

#include "powermgmt/config/names.h"
#include "powermgmt/config/perf_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "ziv/ioreport.h"
#include "ziv/syslog.h"
#include "ziv/trace.h"

namespace {

// Holds the DRAM energy model and publishes per-row counters, states and energy as report groups.
// pm_dram_init sets up the row driver, takes the counter baseline, tries to load the host's model
// from the shared buffer and registers the groups. The converted rows are what the DCS sampling
// multiplies its counts by; the energy channels report the totals that sampling builds up.
constexpr uint32_t kLogLevel = 3;
constexpr uint32_t kStateRegs[3] = {kDramRowSelfRefresh, kDramRowPowerDown, kDramRowActive};

pm_dram_row_model s_rows[kDramRowsModelled];
bool s_loaded;

pm_dram_row_model convert(const pm_dram_host_model::row& r, uint32_t cycle_ps) {
    // The divisions amount to cycle_ps * 1000, so cycle_ps must not be 0; pm_dram_load checks that
    // first. A rate of 100 at 1250 ps gives 104857600 / 1250000 = 83.
    auto rate = [cycle_ps](uint32_t v) { return (uint64_t(v) << 20) / cycle_ps / 8 / 125; };
    return pm_dram_row_model{uint64_t(r.read_pj) * 16,    uint64_t(r.write_pj) * 16,    uint64_t(r.act_pj) * 16,
                             uint64_t(r.refresh_pj) * 16, uint64_t(r.dcs_read_pj) * 16, uint64_t(r.dcs_write_pj) * 16,
                             r.cas_diff / 4167u,          rate(r.background_rate),      rate(r.active_rate)};
}

pm_perf_driver* rows() { return pm_config.dram ? pm_config.dram->rows : nullptr; }

uint64_t row_reg(uint32_t row, uint32_t reg) {
    pm_perf_driver* d = rows();
    return d ? pm_perf_read64(d, row * kDramRowStride + reg) : 0;
}

uint64_t state_value(void*, uint32_t channel, uint64_t* second) {
    if (second) *second = 0;
    if (channel >= 3 * kDramRowsModelled) return 0;
    // Three channels per row: channel 7 is row 2, power-down.
    return row_reg(channel / 3, kStateRegs[channel % 3]);
}

// Context: (register << 8) | row; register 0xFF is the modelled energy.
constexpr uint32_t kEnergyReg = 0xFF;
// Row 2's energy has context 0xFF02. The total is in nJ, so dividing by 1000000 reports mJ, and
// less than 1 mJ reads as 0.
uint64_t row_value(void* context) {
    uint32_t packed = uint32_t(reinterpret_cast<uintptr_t>(context));
    uint32_t row = packed & 0xFF, reg = packed >> 8;
    if (row >= kDramRowsModelled) return 0;
    if (reg == kEnergyReg) return pm_dcs_last().row_energy_nj[row] / 1000000;
    return row_reg(row, reg);
}

void add_row_group(const char* prefix, const char* group, const char* channel_format, uint32_t row, uint32_t reg) {
    // Fits a seven-letter prefix, one digit and the terminator. A longer prefix would lose the row
    // digit and give the rows equal keys.
    char key[9], channel[16];
    snprintf(key, sizeof key, "%s%u", prefix, row);
    snprintf(channel, sizeof channel, channel_format, row);
    _ziv_ioreport_group g{ZIV_ioreport_name_code(key), group, channel, 0, 0, 1, 0};
    ZIV_ioreport_add_simple(&g, row_value, reinterpret_cast<void*>(uintptr_t((reg << 8) | row)));
}

void add_state_group() {
    const uint64_t key = ZIV_ioreport_name_code("DRAMFPS");
    _ziv_ioreport_group g{key, "DRAM State", "FxPS", 0, 0, 3 * kDramRowsModelled, 0};
    if (ZIV_ioreport_add_state(&g, state_value, nullptr) != ZIV_ST_OK) return;
    for (uint32_t i = 0; i < 3 * kDramRowsModelled; ++i) {
        char name[16];
        // Names follow the order of kStateRegs: channel 4 is F1 with the second state name, and
        // state_value reads its power-down register.
        snprintf(name, sizeof name, "F%u %s", i / 3, pm_param_names[kPmNameDramStates + i % 3]);
        ZIV_ioreport_set_channel_name(key, i, name);
    }
}

}  // namespace

bool pm_dram_load(const pm_dram_host_model& host) {
    // All rows are checked before the first is converted, so a refusal cannot leave a mix of old
    // and new rows.
    for (uint32_t r = 0; r < kDramRowsModelled; ++r)
        if (host.cycle_ps[r] == 0) {
            _ziv_log(kLogLevel, "ehub", __LINE__, "DRAM model refused: row %u has cycle time 0\n", r);
            return false;
        }
    for (uint32_t r = 0; r < kDramRowsModelled; ++r) s_rows[r] = convert(host.rows[r], host.cycle_ps[r]);
    s_loaded = true;
    return true;
}

bool pm_dram_model_loaded() { return s_loaded; }
// An out-of-range row gets row 0's model; before a load the values are all 0.
const pm_dram_row_model& pm_dram_row(uint32_t row) { return s_rows[row < kDramRowsModelled ? row : 0]; }

void pm_dram_init() {
    if (!pm_config.dram) return;
    if (rows()) pm_perf_op(&rows()->dev, PM_OP_INIT, 0, nullptr);
    // Must follow the driver's init, since it reads the counters through that driver.
    pm_dcs_baseline(ZIV_tracekit_get_ticks());
    pm_dram_host_model host;
    // When the read fails the groups are still registered, but modelled energy stays 0 until a
    // model is loaded.
    if (pm_buffer_read(kDramModelOffset, &host, sizeof host)) pm_dram_load(host);
    add_state_group();
    for (uint32_t f = 0; f < kDramRowsModelled; ++f) {
        add_row_group("DRAMFRD", "DRAM Bandwidth", "F%u RD", f, kDramRowRead);
        add_row_group("DRAMFWR", "DRAM Bandwidth", "F%u WR", f, kDramRowWrite);
        add_row_group("DRAMFCS", "DRAM CAS/RAS", "F%u CAS", f, kDramRowCas);
        add_row_group("DRAMFRS", "DRAM CAS/RAS", "F%u RAS", f, kDramRowRas);
        add_row_group("DRAMFEN", "DRAM Energy", "F%u", f, kEnergyReg);
    }
}
