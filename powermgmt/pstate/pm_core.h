// The PM core's configuration section (agents, domains, request registers)
// and its run-time state. The vote tables are guarded by the PM lock.
#pragma once
#include <stdint.h>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/hist/hist.h"
#include "ziv/device.h"

constexpr uint32_t kPmMaxDomains = 16;
constexpr uint32_t kPmMaxLevels = 4;
constexpr uint32_t kPmMaxAgents = 32;
constexpr uint32_t kPmConstraints = 10;
constexpr uint8_t kPmNoDomain = 255;
constexpr uint32_t kPmRtSlotsPerAgent = 2;

// Agent flag bits.
enum : uint8_t {
    PM_AGENT_BOOST = 1u << 0,
    PM_AGENT_RT = 1u << 1,
    PM_AGENT_COUNTERS = 1u << 2,
    PM_AGENT_STALL_IRQ = 1u << 3,
};

// Metrics with thresholds, per agent domain and level.
enum pm_metric : uint8_t {
    PM_METRIC_BW,
    PM_METRIC_BW_RD,
    PM_METRIC_BW_WR,
    PM_METRIC_STALL,
    PM_METRIC_FILL,
    PM_METRICS
};

// Running direction of a threshold set.
enum : uint8_t { PM_DIR_DOWN = 1, PM_DIR_HOLD = 2, PM_DIR_UP = 3 };

struct pm_threshold {
    uint32_t up_level, up_debounce, down_level, down_debounce;
    uint8_t present;
    uint8_t direction;
    uint32_t remaining;
};

struct pm_domain {
    char label[8];
    char level_labels[3][8];
    uint32_t level_values[3];  // MHz, for the names block and clock requests
    uint8_t level_count;
    uint8_t linked;                  // kPmNoDomain: none
    uint8_t link_min[kPmMaxLevels];  // the linked domain's minimum per level
    uint8_t bank;
    uint8_t encodings[kPmMaxLevels];
    uint32_t status_offset, request_offset;
    uint32_t irq_line;  // 0: polled
    uint8_t wait_before_write;
    uint8_t floor_level;
    // Real-time bandwidth thresholds of levels 1 and 2 (MB/s; 0: none).
    uint32_t rt_read[kPmMaxLevels], rt_write[kPmMaxLevels], rt_rdwr[kPmMaxLevels];
    pm_threshold dcs_bw[kPmMaxLevels];
    pm_hist perf_drivers;    // residency over the winning agents
    pm_hist residency;       // residency over the domain's level
    uint8_t hist_agents[5];  // agents named in the "Perf Drivers" buckets
    uint8_t hist_agent_count;
};

// An agent's histograms, in the order of their report groups' names
// (pm_agent_hist_group): bandwidth read, write and DCS, the memory-
// controller share, device power, stall and active clock, stall share, then
// for types 1-3 the read miss share and the read and memory fill rates.
enum pm_agent_hist : uint8_t {
    PM_HIST_READ,
    PM_HIST_WRITE,
    PM_HIST_DCS,
    PM_HIST_MISS,
    PM_HIST_POWER,
    PM_HIST_STALL_FREQ,
    PM_HIST_CLOCK,
    PM_HIST_STALL_RATIO,
    PM_HIST_MISS_READ,
    PM_HIST_FILL_READ,
    PM_HIST_FILL,
    PM_AGENT_HISTS,
};
extern const char* const pm_agent_hist_group[PM_AGENT_HISTS];

struct pm_agent {
    const char* name;
    uint8_t type;
    uint8_t flags;
    uint8_t domain, domain2;  // kPmNoDomain: none
    uint16_t id;
    uint8_t ktr_index;
    uint8_t ehub_node;
    char letter;
    uint8_t boost_level;
    uint32_t bw_irq_line;
    _ziv_device* device;                    // its counters (operation 10), or null
    pm_hist* hists[PM_AGENT_HISTS];         // null: not kept
    pm_hist* rt_hists[kPmRtSlotsPerAgent];  // per real-time bandwidth slot
    pm_threshold thresholds[PM_METRICS][2][kPmMaxLevels];
};

struct pm_core_config {
    pm_agent* agents;
    uint32_t agent_count;
    pm_domain* domains;
    uint32_t domain_count;
    uint8_t dcs_domain;
    uint8_t boost_agent;  // RT boost of the DCS domain
    uint32_t boost_read_threshold;
    _ziv_device* state_driver;
    _ziv_device* program_devices[2];  // command 16
    uint64_t request_base;
    uint32_t request_banks;
    uint32_t request_count;  // registers per bank
    uint32_t queue_depth;    // 0: 128
    uint32_t sampling_period_us;
    uint32_t default_sampling_mask, default_counter_mask;
    const uint32_t* prop_ids;
    uint32_t prop_count;
    pm_hist sampling_delay, bw_req_delay, clock_req;
};

// Vote slot kinds.
enum : uint8_t { PM_VOTE_EMPTY = 0, PM_VOTE_SOFT = 1, PM_VOTE_FIRM = 2 };

struct pm_vote_slot {
    uint8_t level, cap, kind, agent;
};

// Fixed slot positions per domain: host floor, host window, the real-time
// bandwidth sum, then per agent its vote, its constraint and its clock.
constexpr uint32_t kPmSlotFloor = 0, kPmSlotWindow = 1, kPmSlotRtBw = 2, kPmSlotAgents = 3;
constexpr uint32_t pm_slot_vote(uint32_t a) { return kPmSlotAgents + a; }
constexpr uint32_t pm_slot_constraint(uint32_t a) { return kPmSlotAgents + kPmMaxAgents + a; }
constexpr uint32_t pm_slot_clock(uint32_t a) { return kPmSlotAgents + 2 * kPmMaxAgents + a; }
constexpr uint32_t kPmSlots = kPmSlotAgents + 3 * kPmMaxAgents;

struct pm_rt_slot {
    uint8_t used;
    uint8_t agent;
    uint8_t type;  // 1 bandwidth, 2 clock
    uint8_t slot_id;
    uint32_t index;        // request register n
    uint32_t read, write;  // last values
    uint64_t rung_at;      // time of the last doorbell, 0 when answered
};
constexpr uint32_t kPmRtSlots = kPmMaxAgents * kPmRtSlotsPerAgent + kPmMaxAgents;

// An agent's last counter reading (selectors 0x20001-0x20006) and its time;
// the first reading after a start or a power-up only starts the interval.
constexpr uint32_t kPmAgentCounters = 6;
struct pm_agent_counts {
    uint32_t raw[kPmAgentCounters];
    uint64_t at_us;
    uint8_t valid;
};

struct pm_core_state {
    uint32_t mode;
    uint64_t current;  // state vector the driver reports
    uint64_t target;   // last requested vector
    uint64_t voted;    // the votes' levels before the constraints
    pm_vote_slot votes[kPmMaxDomains][kPmSlots];
    uint32_t winners[kPmMaxDomains];
    uint8_t floor[kPmMaxDomains];
    uint8_t window_low[kPmMaxDomains], window_high[kPmMaxDomains];
    uint8_t floor_pending[kPmMaxDomains], window_pending[kPmMaxDomains];
    uint32_t agent_on;  // participation (commands 8, 14)
    uint8_t constraint[kPmMaxAgents][kPmConstraints];
    uint32_t sampling_mask, counter_mask;
    uint32_t request_bank, request_offset;
    pm_rt_slot rt[kPmRtSlots];
    pm_agent_counts counts[kPmMaxAgents];
    uint64_t last_error_time;
    uint32_t last_error_command, last_error_status;
};

extern pm_core_state pm_core;
inline pm_core_config* pm_core_cfg() { return pm_config.core; }

constexpr uint32_t pm_level_of(uint64_t vector, uint32_t domain) { return uint32_t(vector >> (4 * domain)) & 0xF; }
constexpr uint64_t pm_with_level(uint64_t vector, uint32_t domain, uint32_t level) {
    return (vector & ~(0xFull << (4 * domain))) | (uint64_t(level & 0xF) << (4 * domain));
}

// Votes (votes.cpp).
void pm_recompute_votes(uint32_t domain_mask);
uint32_t pm_all_domains();
void pm_vote_set(uint32_t domain, uint32_t slot, uint8_t level, uint8_t kind, uint8_t agent);
// Sends the deferred floor and window answers that the current and target
// levels now satisfy.
void pm_answer_reached();
bool pm_window_reached(uint32_t domain);
