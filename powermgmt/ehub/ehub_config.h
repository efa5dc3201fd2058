// The EHUB, DRAM and energy-block sections of pm_config (filled by the
// chip table, config/perf_chip.cpp).
#pragma once
#include <stdint.h>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/hist/hist.h"
#include "powermgmt/perf/perf_driver.h"

constexpr uint32_t kEhubNodeSlots = 20;    // kPmNodeCount names in config/names.h
constexpr uint32_t kEhubMaxChannels = 64;  // the page holds 64 channels
constexpr uint32_t kEhubNodeDram = 5;
constexpr uint32_t kEhubNodeVdec = 16;  // the VDEC and MSR agents' energy
constexpr uint32_t kEhubNodeMsr = 17;
constexpr uint32_t kEhubNodeDcs = 18;

// (on, node, instance): a node channel's first enable or last disable.
typedef void (*pm_ehub_enable_fn)(uint32_t on, uint32_t node, uint32_t instance);

struct pm_ehub_node {
    uint32_t instance_mask;   // one channel per set bit
    uint8_t computed;         // the firmware computes the energy; else the block reads a counter
    uint8_t host_controlled;  // computed nodes the host switches: enabled from the start
    uint32_t interval;        // the node's interval word, for the host
    pm_perf_driver* counter;  // counter-backed: the driver whose register the block reads
    uint32_t counter_offset;  // register of instance 0 in its window; instances 8 bytes apart
    uint32_t selector;
    uint32_t scale;            // 0: 10000
    uint8_t fields[4];         // counter bit and width fields
    pm_ehub_enable_fn enable;  // null: the host cannot switch it
};

// A histogram attached to an EHUB channel: its "Power " (or "V/T") group.
struct pm_ehub_hist {
    pm_hist* hist;
    uint8_t node;
    uint8_t instance;
    uint8_t vt;  // registered under "V/T" instead of "Power "
};

struct pm_ehub_config {
    const pm_ehub_node* nodes[kEhubNodeSlots];  // null: no such node on the chip
    const pm_ehub_hist* hists;
    uint32_t hist_count;
    uint8_t has_doorbell;
    uint32_t doorbell_index;
    uint32_t doorbell_offset;  // 0: 0x1c000
    uint64_t doorbell_base;    // the mailbox doorbell block
    uint32_t doorbell_line;    // its interrupt (external line of the secondary controller)
    uint64_t ring_dram_base;   // log rings must lie in [base, base + bytes)
    uint64_t ring_dram_bytes;
    pm_perf_driver* block;  // the EHUB block (page number register)
};

// DRAM and DCS models: the counter rows, the limits and logging.
struct pm_dram_config {
    pm_perf_driver* rows;    // three frequency rows of running counts
    uint32_t dcs_limit_mw;   // 0: no DCS limit
    uint32_t dram_limit_mw;  // 0: no DRAM limit
    uint8_t logging;         // per-sample histories
    pm_hist* dcs_read_hist;  // utilisation histograms
    pm_hist* dcs_write_hist;
    uint32_t frequency_mhz[3];
};

// Energy blocks: devices with power states and event counters.
constexpr uint32_t kEnergyMaxBlocks = 4;
constexpr uint32_t kEnergyMaxDevices = 8;
constexpr uint32_t kEnergyMaxLevels = 8;
constexpr uint32_t kEnergyNoRegister = 0xFFFFFFFF;
struct pm_energy_device {
    const char* name;
    uint32_t state_reg;       // power state 0-2; kEnergyNoRegister: the two stamp counters
    uint32_t stamp_regs[2];   // ticks spent in states 1 and 2 (running counts)
    uint32_t level_reg;       // the domain's level index
    uint32_t excluded[3];     // per state, subtracted (/ 24) from its time
    uint32_t event_regs[2];   // kEnergyNoRegister: none
    uint32_t event_terms[2];  // per event, in 1/8 units
    uint32_t levels;
    uint32_t freq_mhz[kEnergyMaxLevels];
    uint32_t w[kEnergyMaxLevels];  // per-level idle weight
    uint32_t c;                    // active capacitance term
    uint32_t m;                    // idle multiplier
};
struct pm_energy_block {
    const char* name;
    pm_perf_driver* regs;
    const pm_energy_device* devices;
    uint32_t device_count;
};
struct pm_energy_config {
    const pm_energy_block* blocks;
    uint32_t block_count;
};

inline pm_ehub_config* pm_ehub_cfg() { return pm_config.ehub; }
