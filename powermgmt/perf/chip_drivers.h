// The chip's perf drivers and EHUB power histograms (config/perf_chip.cpp),
// exported for the parts that read them.
#pragma once
#include "powermgmt/config/perf_chip.h"
#include "powermgmt/hist/hist.h"
#include "powermgmt/perf/perf_kinds.h"

extern pm_perf_driver pm_perf_soc_energy;     // scaled
extern pm_perf_summing pm_perf_gpu_counters;  // summing
extern pm_perf_aggregating pm_perf_ecpu_cluster;
extern pm_perf_accumulating pm_perf_vekt_energy;
extern pm_perf_offset_table pm_perf_fabric_bank;
extern pm_perf_mcc pm_perf_dcs_clock;
extern pm_perf_driver pm_perf_dram_rows;       // plain: the DRAM counter rows' window
extern pm_perf_driver pm_perf_ehub_counters;   // plain: the EHUB block's counters
extern pm_perf_driver pm_perf_energy_regs[2];  // plain: the energy blocks' windows
// EHUB power histograms (groups 100-103).
extern pm_hist pm_hist_power_soc, pm_hist_power_gpu, pm_hist_power_dram, pm_hist_power_dcs;
