// pm_config: the chip's static description that every part of Zura reads.
// One initialiser (config/pm_config.cpp) builds it before main. A section that stays
// null disables its feature. Each part declares its own section type in its
// own directory and fills it from its chip table (config/<part>_chip.*),
// which the part's device models in sim/devices/zura/ read too.
#pragma once
#include <stdint.h>

#include "ziv/device.h"

struct pm_core_config;       // pstate/: agents, domains, request registers, "PM" properties
struct pm_telemetry_config;  // telemetry/: rows, rails
struct pm_pmon_config;       // telemetry/: power monitor
struct pm_battery_config;    // telemetry/: battery/power stream
struct pm_ehub_config;       // ehub/: EHUB nodes and histograms
struct pm_dram_config;       // ehub/: DRAM and DCS models, limits
struct pm_energy_config;     // ehub/: energy blocks
struct pm_sampler_config;    // sampler/
struct pm_fast_die_config;   // thermal/
struct pm_vt_config;         // thermal/: voltage-temperature heat map
struct pm_sochot_config;     // thermal/

// (kind, direction, level, pending): the power-domain change callback.
typedef void (*pm_domain_callback_t)(uint32_t kind, uint32_t direction, uint32_t level, uint32_t pending);

struct pm_config_t {
    // Devices of the platform start (core/).
    _ziv_device* power_manager;
    _ziv_device* intc;  // secondary interrupt controller
    _ziv_device* platform_devices[2];
    _ziv_device* spmi;                  // SPMI controller, the PMU telemetry's source
    _ziv_device* alt_telemetry;         // used when there is no SPMI controller
    _ziv_device* aux_out[4];            // auxiliary output pair, channels 1-4
    uint32_t has_device_map;            // 0: zura_map_device maps nothing
    uint32_t hist_group_limit;          // histogram groups (at most 128)
    uint32_t ktr_max_capacity;          // 0 means 0x8000
    uint64_t sampler_window_length[2];  // second word first, else the first
    pm_domain_callback_t domain_callback;

    pm_core_config* core;
    pm_telemetry_config* telemetry;
    pm_pmon_config* pmon;
    pm_battery_config* battery;
    pm_ehub_config* ehub;
    pm_dram_config* dram;
    pm_energy_config* energy;
    pm_sampler_config* sampler;
    pm_fast_die_config* fast_die;
    pm_vt_config* vt;
    pm_sochot_config* sochot;
};

extern pm_config_t pm_config;

// Builds pm_config afresh from the chip tables (the static initialiser's
// work; tests call it to start from the configuration as built).
void pm_config_build();

// Each part's chip table fills its sections (config/<part>_chip.cpp); the
// initialiser calls them in this order.
void pm_chip_fill_core(pm_config_t& config);       // platform devices
void pm_chip_fill_perf(pm_config_t& config);       // perf drivers, EHUB, DRAM and energy models
void pm_chip_fill_pstate(pm_config_t& config);     // agents, domains, request registers
void pm_chip_fill_telemetry(pm_config_t& config);  // telemetry rows, monitor, battery stream
void pm_chip_fill_thermal(pm_config_t& config);    // fast-die, heat map, SoC-hot, sampler
