// The DRAM energy model the host gives in pm_buffer 0x2000 and the DCS
// sampling that applies it.
#pragma once
#include <stdint.h>

#include "powermgmt/ehub/ehub_config.h"

constexpr uint32_t kDramModelOffset = 0x2000;
constexpr uint32_t kDramModelBytes = 128;
constexpr uint32_t kDramRowsModelled = 3;
// DCS intervals from this many ticks on are not accounted (a late sample
// would smear a gap over one interval).
constexpr uint64_t kDcsMaxInterval = 28800;

// Host layout: cycle time in ps per row, a reserved word, then per row
// nine words: read, write, activate, refresh, DCS read and DCS write
// energies (pJ), the CAS difference (1/4167 of 1/16 pJ) and the background
// and active rates (mW).
struct pm_dram_host_model {
    uint32_t cycle_ps[kDramRowsModelled];
    uint32_t reserved;
    struct row {
        uint32_t read_pj, write_pj, act_pj, refresh_pj, dcs_read_pj, dcs_write_pj;
        uint32_t cas_diff;
        uint32_t background_rate, active_rate;
    } rows[kDramRowsModelled];
    uint32_t pad[1];
};
static_assert(sizeof(pm_dram_host_model) == kDramModelBytes, "DRAM model");

// Per-count energies in 1/16 pJ; rates in 2^-20 of that per cycle or tick.
struct pm_dram_row_model {
    uint64_t read, write, act, refresh, dcs_read, dcs_write, cas;
    uint64_t background_rate, active_rate;
};

// Converts the host's model; false (model unchanged, logged) when a row's
// cycle time is 0.
bool pm_dram_load(const pm_dram_host_model& host);
bool pm_dram_model_loaded();
const pm_dram_row_model& pm_dram_row(uint32_t row);

// What the last DCS sample found, for the performance-state code.
struct pm_dcs_status {
    uint32_t active_pct[kDramRowsModelled];
    uint32_t dcs_power_mw;
    uint32_t dram_power_mw;
    uint64_t row_energy_nj[kDramRowsModelled];  // running totals
};
const pm_dcs_status& pm_dcs_last();
// Takes the rows' present counts as the start of the first interval (the
// DRAM start, or the first sample when there was none).
void pm_dcs_baseline(uint64_t now);

struct pm_dcs_log {
    uint64_t energy, now, interval, previous;
    uint32_t power;
};
constexpr uint32_t kDcsLogEntries = 80;
// History 0 DCS, 1 DRAM; `next` is the slot the next sample takes.
const pm_dcs_log* pm_dcs_history(uint32_t which, uint32_t* next);
