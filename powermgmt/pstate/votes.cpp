// Vote recomputation: every domain's level is the highest of its votes,
// soft (agent) votes capped by the host window; then the constraints, the
// linked domains and the request to the state driver.
#include "powermgmt/core/zura.h"
#include "powermgmt/perf/perf_driver.h"
#include "powermgmt/pstate/pm_core.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pm_lock.h"

pm_core_state pm_core;

namespace {

uint32_t domain_cap(const pm_domain& domain, uint32_t d) {
    uint32_t high = pm_core.window_high[d];
    return high >= domain.level_count ? 0 : domain.level_count - high - 1;
}

bool slot_counts(uint32_t s, const pm_vote_slot& slot) {
    if (slot.kind == PM_VOTE_EMPTY) return false;
    if (pm_core.mode >= 2) return slot.kind == PM_VOTE_FIRM || s == 0;
    return true;
}

uint32_t vote_domain(uint32_t d, uint32_t* winners) {
    const pm_domain& domain = pm_core_cfg()->domains[d];
    uint32_t cap = domain_cap(domain, d);
    uint32_t best = 0, mask = 0;
    for (uint32_t s = 0; s < kPmSlots; ++s) {
        const pm_vote_slot& slot = pm_core.votes[d][s];
        if (!slot_counts(s, slot)) continue;
        uint32_t level = slot.kind == PM_VOTE_SOFT && slot.level > cap ? cap : slot.level;
        uint32_t bit = slot.agent < kPmMaxAgents ? 1u << slot.agent : 0;
        if (level > best) {
            best = level;
            mask = bit;
        } else if (level == best) {
            mask |= bit;
        }
    }
    *winners = mask;
    return best;
}

// Levels a domain does not have become 0; a linked domain is raised to
// what its partner's level needs (chains settle within domain_count passes).
uint64_t apply_constraints(uint64_t vector) {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t d = 0; d < cfg->domain_count; ++d)
        if (pm_level_of(vector, d) >= cfg->domains[d].level_count) vector = pm_with_level(vector, d, 0);
    for (uint32_t pass = 0; pass < cfg->domain_count; ++pass) {
        for (uint32_t d = 0; d < cfg->domain_count; ++d) {
            const pm_domain& domain = cfg->domains[d];
            if (domain.linked >= cfg->domain_count) continue;
            uint32_t need = domain.link_min[pm_level_of(vector, d) % kPmMaxLevels];
            if (need >= cfg->domains[domain.linked].level_count) continue;
            if (pm_level_of(vector, domain.linked) < need) vector = pm_with_level(vector, domain.linked, need);
        }
    }
    return vector;
}

uint32_t winners_bucket(const pm_domain& domain, uint32_t winners) {
    uint32_t bucket = 0;
    for (uint32_t i = 0; i < domain.hist_agent_count; ++i)
        if (winners & (1u << domain.hist_agents[i])) bucket |= 1u << i;
    return bucket;
}

void note_winners(uint32_t d, uint32_t winners) {
    if (winners == pm_core.winners[d]) return;
    pm_core.winners[d] = winners;
    const pm_domain& domain = pm_core_cfg()->domains[d];
    if (domain.perf_drivers.desc) pm_hist_residency(&domain.perf_drivers, winners_bucket(domain, winners), 0);
}

void request_vector(uint64_t vector) {
    pm_core.target = vector;
    _ziv_device* driver = pm_core_cfg()->state_driver;
    if (driver) pm_perf_op(driver, PM_OP_PROGRAM, vector, nullptr);
    zura_ktr(kKtrPmVector, vector, pm_core.current, 0, 0);
    zura_ktr(kKtrPmVectorLevels, pm_level_of(vector, 0), pm_level_of(vector, 1), pm_level_of(vector, 2),
             pm_level_of(vector, 3));
}

}  // namespace

uint32_t pm_all_domains() {
    uint32_t n = pm_core_cfg() ? pm_core_cfg()->domain_count : 0;
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

void pm_vote_set(uint32_t domain, uint32_t slot, uint8_t level, uint8_t kind, uint8_t agent) {
    if (domain >= kPmMaxDomains || slot >= kPmSlots) return;
    pm_core.votes[domain][slot] = {level, 0, kind, agent};
}

void pm_recompute_votes(uint32_t domain_mask) {
    const pm_core_config* cfg = pm_core_cfg();
    if (!cfg) return;
    pm_core_lock();
    // Constraints work on every domain's own vote, so a level that a link
    // raised falls again once the partner no longer needs it.
    uint32_t winners[kPmMaxDomains] = {};
    for (uint32_t d = 0; d < cfg->domain_count; ++d)
        if (domain_mask & (1u << d)) pm_core.voted = pm_with_level(pm_core.voted, d, vote_domain(d, &winners[d]));
    uint64_t vector = apply_constraints(pm_core.voted);
    for (uint32_t d = 0; d < cfg->domain_count; ++d)
        if (domain_mask & (1u << d)) note_winners(d, winners[d]);
    if (vector != pm_core.target) request_vector(vector);
    pm_answer_reached();
    pm_core_unlock();
}

// The host's own firm votes (its floor, the window's low end) win over the
// cap, so a window they overlap ends at the highest of them: otherwise its
// answer could never come.
bool pm_window_reached(uint32_t d) {
    uint32_t now = pm_level_of(pm_core.current, d), aim = pm_level_of(pm_core.target, d);
    uint32_t low = pm_core.window_low[d], cap = domain_cap(pm_core_cfg()->domains[d], d);
    uint32_t floor = pm_core.floor[d];
    uint32_t top = cap > low ? cap : low;
    if (floor > top) top = floor;
    return now >= low && aim >= low && now <= top && aim <= top;
}

void pm_answer_reached() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t d = 0; d < cfg->domain_count; ++d) {
        uint32_t now = pm_level_of(pm_core.current, d), aim = pm_level_of(pm_core.target, d);
        if (pm_core.floor_pending[d] && now >= pm_core.floor[d] && aim >= pm_core.floor[d]) {
            pm_core.floor_pending[d] = 0;
            pm_send(kPmFloorReached | (uint64_t(d) << 40));
        }
        if (pm_core.window_pending[d] && pm_window_reached(d)) {
            pm_core.window_pending[d] = 0;
            pm_send(kPmWindowReached | (uint64_t(d) << 40));
        }
    }
}
