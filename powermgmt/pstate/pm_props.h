// The "PM" property provider: device masks, the DCS domain's real-time and
// bandwidth thresholds, the agents' threshold sets and constraints.
#pragma once
#include <stdint.h>

void pm_props_pm_register();
uint32_t pm_prop_get(uint32_t id);
uint32_t pm_prop_set(uint32_t id, uint32_t value);
void pm_prop_name(uint32_t id, char* text, uint32_t size);
// The vote recomputation of every domain inside the "pm_rt_work" gate.
void pm_recompute_gated();

constexpr uint32_t pm_prop_mask_id(uint32_t which) { return which << 24; }
constexpr uint32_t pm_prop_dcs_id(uint32_t word, uint32_t level, uint32_t member) {
    return (1u << 28) | (word << 24) | (level << 20) | (member << 16);
}
constexpr uint32_t pm_prop_agent_id(uint32_t agent, uint32_t metric, uint32_t rw, uint32_t domain, uint32_t level,
                                    uint32_t member) {
    return (2u << 28) | (agent << 24) | (metric << 20) | (rw << 16) | (domain << 12) | (level << 8) | (member << 4);
}
