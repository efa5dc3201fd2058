// "PM" properties. Ids come from the chip table; one that names an agent,
// domain, level or table the configuration does not have is not valid.
#include "powermgmt/pstate/pm_props.h"

#include <stdio.h>

#include "powermgmt/props/props.h"
#include "powermgmt/pstate/names_block.h"
#include "powermgmt/pstate/pm_core.h"
#include "powermgmt/pstate/pm_lock.h"

namespace {

constexpr uint32_t kInvalid = 0xFFFFFFFF;
enum : uint32_t {
    kWordConstraint = 2,
    kWordRtRd = 3,
    kWordRtWr = 4,
    kWordRtRdWr = 5,
    kWordBw = 6,
    kWordStall = 7,
    kWordFill = 8
};
const char* const kWords[] = {"",
                              "",
                              "constraint",
                              "rt-rd-bw-threshold",
                              "rt-wr-bw-threshold",
                              "rt-rdwr-bw-threshold",
                              "bw-threshold",
                              "stall-freq-threshold",
                              "l2c-fill-rate-threshold"};
const char* const kMembers[] = {"up-level", "up-debounce", "down-level", "down-debounce"};
const char* const kRw[] = {"", "read", "write"};

struct prop_id {
    uint32_t cls, b24, b20, b16, b12, b8, b4;
};
prop_id decode(uint32_t id) {
    return {id >> 28,         (id >> 24) & 0xF, (id >> 20) & 0xF, (id >> 16) & 0xF,
            (id >> 12) & 0xF, (id >> 8) & 0xF,  (id >> 4) & 0xF};
}

uint32_t* member_of(pm_threshold* set, uint32_t member) {
    if (!set->present) return nullptr;
    switch (member) {
        case 0: return &set->up_level;
        case 1: return &set->up_debounce;
        case 2: return &set->down_level;
        case 3: return &set->down_debounce;
        default: return nullptr;
    }
}

uint32_t* dcs_value(const prop_id& p) {
    pm_core_config* cfg = pm_core_cfg();
    if (cfg->dcs_domain >= cfg->domain_count || p.b20 >= kPmMaxLevels) return nullptr;
    pm_domain& dcs = cfg->domains[cfg->dcs_domain];
    if (p.b20 >= dcs.level_count) return nullptr;
    switch (p.b24) {
        case kWordRtRd: return &dcs.rt_read[p.b20];
        case kWordRtWr: return &dcs.rt_write[p.b20];
        case kWordRtRdWr: return &dcs.rt_rdwr[p.b20];
        case kWordBw: return member_of(&dcs.dcs_bw[p.b20], p.b16);
        default: return nullptr;
    }
}

int metric_of(uint32_t word, uint32_t rw) {
    if (word == kWordBw) return rw == 1 ? PM_METRIC_BW_RD : rw == 2 ? PM_METRIC_BW_WR : rw == 0 ? PM_METRIC_BW : -1;
    if (rw) return -1;
    return word == kWordStall ? PM_METRIC_STALL : word == kWordFill ? PM_METRIC_FILL : -1;
}

pm_threshold* agent_threshold(const prop_id& p) {
    pm_core_config* cfg = pm_core_cfg();
    if (p.b24 >= cfg->agent_count || p.b12 >= cfg->domain_count || p.b8 >= cfg->domains[p.b12].level_count ||
        p.b8 >= kPmMaxLevels)
        return nullptr;
    pm_agent& agent = cfg->agents[p.b24];
    int metric = metric_of(p.b20, p.b16);
    if (metric < 0) return nullptr;
    uint32_t k = agent.domain == p.b12 ? 0 : agent.domain2 == p.b12 ? 1 : 2;
    return k < 2 ? &agent.thresholds[metric][k][p.b8] : nullptr;
}

uint8_t* constraint_of(const prop_id& p) {
    const pm_core_config* cfg = pm_core_cfg();
    if (p.b24 >= cfg->agent_count || p.b16 >= kPmConstraints) return nullptr;
    return &pm_core.constraint[p.b24][p.b16];
}

uint32_t* agent_value(const prop_id& p) {
    pm_threshold* set = agent_threshold(p);
    return set ? member_of(set, p.b4) : nullptr;
}

uint32_t set_sampling_mask(uint32_t value) {
    const pm_core_config* cfg = pm_core_cfg();
    uint32_t valid = cfg->agent_count >= 32 ? kInvalid : (1u << cfg->agent_count) - 1;
    uint32_t mask = value & valid;
    uint32_t stopped = pm_core.sampling_mask & ~mask;
    pm_core.sampling_mask = mask;
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a)
        if (stopped & (1u << a)) {
            for (uint32_t d = 0; d < kPmMaxDomains; ++d) pm_vote_set(d, pm_slot_vote(a), 0, PM_VOTE_EMPTY, 0xFF);
            pm_core.counts[a].valid = 0;  // a restart begins a new interval
        }
    pm_recompute_gated();
    return value;
}

void lower(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

void agent_name(const prop_id& p, char* text, uint32_t size) {
    const pm_core_config* cfg = pm_core_cfg();
    const char* agent = p.b24 < cfg->agent_count ? cfg->agents[p.b24].name : "";
    const char* domain = pm_names_domain_label(p.b12);
    if (p.b20 == kWordConstraint) {
        snprintf(text, size, "pm-%s-%s-p%u-%.8s", agent, kWords[kWordConstraint], p.b16, domain);
        return;
    }
    const char* word = p.b20 < 9 ? kWords[p.b20] : "";
    const char* level = pm_names_level_label(p.b12, p.b8);
    const char* member = p.b4 < 4 ? kMembers[p.b4] : "";
    if (p.b16 == 1 || p.b16 == 2)
        snprintf(text, size, "pm-%s-%s-%s-%.8s-%.8s-%s", agent, kRw[p.b16], word, domain, level, member);
    else snprintf(text, size, "pm-%s-%s-%.8s-%.8s-%s", agent, word, domain, level, member);
}

pm_provider g_pm_provider = {"PM", 0, 0, nullptr, pm_prop_name, pm_prop_get, pm_prop_set};

}  // namespace

void pm_props_pm_register() {
    const pm_core_config* cfg = pm_core_cfg();
    g_pm_provider.count = cfg->prop_count;
    g_pm_provider.ids = cfg->prop_ids;
    pm_provider_register(&g_pm_provider);
}

uint32_t pm_prop_get(uint32_t id) {
    if (!pm_core_cfg()) return kInvalid;
    prop_id p = decode(id);
    if (p.cls == 0) return p.b24 == 0 ? pm_core.sampling_mask : p.b24 == 1 ? pm_core.counter_mask : kInvalid;
    if (p.cls == 1) {
        uint32_t* value = dcs_value(p);
        return value ? *value : kInvalid;
    }
    if (p.cls != 2) return kInvalid;
    if (p.b20 == kWordConstraint) {
        uint8_t* value = constraint_of(p);
        return value ? *value : kInvalid;
    }
    uint32_t* value = agent_value(p);
    return value ? *value : kInvalid;
}

uint32_t pm_prop_set(uint32_t id, uint32_t value) {
    if (!pm_core_cfg()) return kInvalid;
    prop_id p = decode(id);
    // All ones would read back as "no such property": only the sampling
    // mask, which answers what was asked, takes it.
    if (value == kInvalid && !(p.cls == 0 && p.b24 == 0)) return kInvalid;
    pm_core_lock();
    uint32_t accepted = kInvalid;
    if (p.cls == 0 && p.b24 == 0) {
        accepted = set_sampling_mask(value);
    } else if (p.cls == 0 && p.b24 == 1) {
        accepted = pm_core.counter_mask = value;
    } else if (p.cls == 1) {
        if (uint32_t* slot = dcs_value(p)) accepted = *slot = value;
    } else if (p.cls == 2 && p.b20 == kWordConstraint) {
        if (uint8_t* slot = constraint_of(p)) accepted = *slot = uint8_t(value);
    } else if (p.cls == 2) {
        if (uint32_t* slot = agent_value(p)) accepted = *slot = value;
    }
    pm_core_unlock();
    return accepted;
}

void pm_prop_name(uint32_t id, char* text, uint32_t size) {
    if (!size) return;
    text[0] = 0;
    if (!pm_core_cfg()) return;
    prop_id p = decode(id);
    if (p.cls == 0) {
        snprintf(text, size, "pm-device-%s-mask", p.b24 == 0 ? "sampling" : "counter");
    } else if (p.cls == 1) {
        const char* word = p.b24 < 9 ? kWords[p.b24] : "";
        const char* level = pm_names_level_label(pm_core_cfg()->dcs_domain, p.b20);
        if (p.b24 == kWordBw) snprintf(text, size, "pm-dcs-%s-%.8s-%s", word, level, p.b16 < 4 ? kMembers[p.b16] : "");
        else snprintf(text, size, "pm-dcs-%s-%.8s", word, level);
    } else if (p.cls == 2) {
        agent_name(p, text, size);
    }
    lower(text);
}
