// Type-2 commands. Each is bracketed by ktr records; answers carry the
// command + 1 and the request's bits 0-43.
#include "powermgmt/pstate/commands.h"

#include "powermgmt/core/zura.h"
#include "powermgmt/perf/perf_driver.h"
#include "powermgmt/pstate/names_block.h"
#include "powermgmt/pstate/pm_core.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pm_lock.h"
#include "powermgmt/pstate/requests.h"
#include "powermgmt/pstate/sampling.h"
#include "powermgmt/pstate/state_driver.h"
#include "ziv/power.h"

namespace {

constexpr uint64_t kFields44 = (1ull << 44) - 1;

// The request's fields, parsed once.
struct pm_request {
    uint32_t command, domain, agent_index, high, low;
    uint64_t fields;  // bits 0-43
};

// Bits 44-51 are the command, 40-43 the domain, 32-39 the agent index, 16-31 high and 0-15 low.
// For example, 0x410000030000 is command 4, domain 1, high 3, low 0. Nothing is range-checked
// here; the handlers do that.
pm_request parse(uint64_t word) {
    return {uint32_t(word >> 44) & 0xFF,   uint32_t(word >> 40) & 0xF, uint32_t(word >> 32) & 0xFF,
            uint32_t(word >> 16) & 0xFFFF, uint32_t(word) & 0xFFFF,    word & kFields44};
}

// Command 4 is answered as 5. The masks keep the command in its 8 bits and the fields below bit
// 44, so neither can spill into its neighbour.
void answer(const pm_request& r, uint64_t fields) {
    pm_send((2ull << 52) | (uint64_t((r.command + 1) & 0xFF) << 44) | (fields & kFields44));
}

// Mode 3 is where the two predicates differ: bandwidth requests still count there, but agents and
// clock requests do not.
bool agents_active(uint32_t mode) { return mode == 1 || mode == 2; }
bool requests_active(uint32_t mode) { return mode >= 1 && mode <= 3; }

// The mode in force at the last power-down, kept by pm_core_power for the way back up.
uint32_t g_saved_mode;

// After the driver's own power steps the vector is what its banks report.
void sync_vector() {
    // The cast relies on state_driver being the device at the very start of a pm_pstate_driver.
    _ziv_device* driver = pm_core_cfg()->state_driver;
    if (!driver) return;
    pm_core.current = pm_core.target = reinterpret_cast<pm_pstate_driver*>(driver)->current;
}

int agent_by_id(uint32_t id) {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a)
        if (cfg->agents[a].id == id) return int(a);
    return -1;
}

void agent_interrupts(uint32_t a, bool on) { pm_agent_irq_enable(a, on); }

// Empties the agent's votes without recomputing; the caller must run pm_recompute_votes
// afterwards, as set_participation and pm_set_mode do.
void drop_agent_votes(uint32_t a) {
    for (uint32_t d = 0; d < kPmMaxDomains; ++d) {
        pm_vote_set(d, pm_slot_vote(a), 0, PM_VOTE_EMPTY, 0xFF);
        pm_vote_set(d, pm_slot_constraint(a), 0, PM_VOTE_EMPTY, 0xFF);
    }
    // The remembered levels must go with the votes: set_constraint ignores a level equal to the
    // remembered one, so a stale value would make it drop a repeated request without voting.
    for (uint8_t& level : pm_core.constraint[a]) level = 0;
}

// Covers all configured agents, taking part or not, and leaves agent_on as it is, so enter_agents
// can later bring back the same participants.
void leave_agents() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a) {
        drop_agent_votes(a);
        agent_interrupts(a, false);
    }
}

void enter_agents() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a)
        if (pm_core.agent_on & (1u << a)) agent_interrupts(a, true);
}

void set_floor(const pm_request& r) {
    const pm_domain& domain = pm_core_cfg()->domains[r.domain];
    // A level outside the domain's range becomes 0, which withdraws the floor: with 5 levels, a
    // request for 7 empties the vote.
    uint8_t floor = r.high < domain.level_count ? uint8_t(r.high) : 0;
    if (floor != pm_core.floor[r.domain]) {
        pm_core.floor[r.domain] = floor;
        pm_vote_set(r.domain, kPmSlotFloor, floor, floor ? PM_VOTE_FIRM : PM_VOTE_EMPTY, 0xFF);
        pm_names_host_limits(r.domain);
        pm_recompute_votes(1u << r.domain);
        zura_ktr(kKtrPmFloors, pm_core.floor[0], pm_core.floor[1], pm_core.floor[2], pm_core.floor[3]);
    }
    // Read after the recompute, so that a target it has moved is seen. Both must satisfy the
    // floor: with floor 3, current 4 and target 2, the domain is on its way below it, so the
    // request stays pending and unanswered here.
    uint32_t now = pm_level_of(pm_core.current, r.domain), aim = pm_level_of(pm_core.target, r.domain);
    if (pm_core.mode >= 2 || (now >= floor && aim >= floor)) {
        pm_core.floor_pending[r.domain] = 0;
        answer(r, r.fields);
    } else {
        pm_core.floor_pending[r.domain] = 1;
    }
}

void set_window(const pm_request& r) {
    const pm_domain& domain = pm_core_cfg()->domains[r.domain];
    // The request's upper half carries the low edge and its lower half the high edge. Only the low
    // edge casts a vote here; the high edge is just stored.
    uint8_t low = r.high < domain.level_count ? uint8_t(r.high) : 0;
    uint8_t high = r.low < domain.level_count ? uint8_t(r.low) : 0;
    if (low != pm_core.window_low[r.domain] || high != pm_core.window_high[r.domain]) {
        pm_core.window_low[r.domain] = low;
        pm_core.window_high[r.domain] = high;
        pm_vote_set(r.domain, kPmSlotWindow, low, low ? PM_VOTE_FIRM : PM_VOTE_EMPTY, 0xFF);
        pm_names_host_limits(r.domain);
        pm_recompute_votes(1u << r.domain);
        zura_ktr(kKtrPmWindow, r.domain, low, high, 0);
    }
    // One pending flag per domain: a new window request replaces an earlier one still waiting, and
    // the flag is set again only if the window is not yet reached.
    pm_core.window_pending[r.domain] = 0;
    if (pm_window_reached(r.domain)) answer(r, r.fields);
    else pm_core.window_pending[r.domain] = 1;
}

void set_participation(const pm_request& r, bool answered) {
    int a = agent_by_id(r.high);
    if (a >= 0) {
        bool on = r.low != 0;
        uint32_t bit = 1u << a;
        // The choice is remembered in any mode that gets here. In mode 3 the interrupt stays off,
        // and enter_agents turns it on once the mode becomes 1 or 2.
        pm_core.agent_on = on ? pm_core.agent_on | bit : pm_core.agent_on & ~bit;
        agent_interrupts(uint32_t(a), on && agents_active(pm_core.mode));
        if (!on) {
            drop_agent_votes(uint32_t(a));
            pm_recompute_votes(pm_all_domains());
        }
    }
    if (answered) answer(r, r.fields);
}

void assign_register(const pm_request& r, uint8_t type) {
    uint32_t n = r.low;
    int slot = pm_request_assign(r.high, n, type, uint8_t(r.low));
    if (slot < 0) {
        // A failed assignment is answered with the low 32 bits zero; bits 32-43 are still echoed.
        answer(r, r.fields & ~0xFFFFFFFFull);
        return;
    }
    // A register may be assigned while its type is inactive. Its doorbells then stay off until
    // pm_set_mode enters a mode that uses them, such as a clock register assigned in mode 3.
    bool enable = type == PM_REQ_BANDWIDTH ? requests_active(pm_core.mode) : agents_active(pm_core.mode);
    if (enable) pm_request_doorbells(type, true);
    answer(r, (r.fields & ~0xFFFFFFFFull) | (uint64_t(r.high) << 16) | n);
}

// Sends no answer in any case: an agent or domain out of range is ignored, and a level out of
// range counts as 0, which empties the vote.
void set_constraint(const pm_request& r) {
    const pm_core_config* cfg = pm_core_cfg();
    if (r.agent_index >= cfg->agent_count || r.agent_index >= kPmMaxAgents || r.domain >= cfg->domain_count ||
        r.domain >= kPmConstraints)
        return;
    uint8_t level = r.high < cfg->domains[r.domain].level_count ? uint8_t(r.high) : 0;
    if (pm_core.constraint[r.agent_index][r.domain] == level) return;
    pm_core.constraint[r.agent_index][r.domain] = level;
    pm_vote_set(r.domain, pm_slot_constraint(r.agent_index), level, level ? PM_VOTE_FIRM : PM_VOTE_EMPTY,
                uint8_t(r.agent_index));
    pm_recompute_votes(1u << r.domain);
}

void program_device(const pm_request& r) {
    if (r.high >= 2) return;
    _ziv_device* device = pm_core_cfg()->program_devices[r.high];
    if (device) pm_perf_op(device, PM_OP_PROGRAM, r.low, nullptr);
}

// set_floor and set_window index per-domain arrays without a check of their own, and the 4-bit
// field can name domains up to 15, so this must come first.
bool domain_known(uint32_t d) { return d < pm_core_cfg()->domain_count; }

// Commands that act only outside mode 0; false when the command is not one.
bool run_active_command(const pm_request& r) {
    switch (r.command) {
        case 4:
            if (domain_known(r.domain)) set_floor(r);
            return true;
        case 6:
            if (domain_known(r.domain)) set_window(r);
            return true;
        case 8: set_participation(r, true); return true;
        case 14: set_participation(r, false); return true;
        case 15: set_constraint(r); return true;
        case 16: program_device(r); return true;
        default: return false;
    }
}

// These four commands work in every mode; command 2 has to, being the way out of mode 0. In mode 0
// any other command is dropped without an answer.
void run_command(const pm_request& r) {
    switch (r.command) {
        case 0:
            pm_request_set_bank(r.fields);
            answer(r, r.fields);
            return;
        case 2:
            if (r.high < 4) pm_set_mode(r.high);
            answer(r, r.fields);
            return;
        case 10: assign_register(r, PM_REQ_BANDWIDTH); return;
        case 12: assign_register(r, PM_REQ_CLOCK); return;
        default: break;
    }
    if (pm_core.mode != 0) run_active_command(r);
}

}  // namespace

void pm_command(uint64_t word) {
    if (!pm_core_cfg()) return;
    pm_request r = parse(word);
    zura_ktr(kKtrPmCommandBegin, word, pm_core.mode, 0, 0);
    pm_core_lock();
    run_command(r);
    pm_core_unlock();
    zura_ktr(kKtrPmCommandEnd, word, pm_core.mode, 0, 0);
}

// Both callers here hold the core lock. Each block acts on a crossing between old and new mode,
// with teardown before setup: going from 2 to 3 drops agents and clock votes but leaves the
// bandwidth doorbells on.
void pm_set_mode(uint32_t mode) {
    uint32_t old = pm_core.mode;
    pm_core.mode = mode;
    if (agents_active(old) && !agents_active(mode)) {
        leave_agents();
        pm_request_doorbells(PM_REQ_CLOCK, false);
        pm_request_clear_clock_votes();
    }
    if (requests_active(old) && !requests_active(mode)) {
        pm_request_doorbells(PM_REQ_BANDWIDTH, false);
        pm_request_doorbells(PM_REQ_CLOCK, false);
        pm_request_clear_votes();
    }
    if (!agents_active(old) && agents_active(mode)) {
        enter_agents();
        pm_request_doorbells(PM_REQ_CLOCK, true);
    }
    if (!requests_active(old) && requests_active(mode)) pm_request_doorbells(PM_REQ_BANDWIDTH, true);
    // The teardown above only empties votes, so this recompute makes their removal take effect.
    // Setting mode 1 again is the one case that skips it.
    if (mode != 1 || old != mode) pm_recompute_votes(pm_all_domains());
}

void pm_core_power(void*, uint32_t old_state, uint32_t new_state) {
    const pm_core_config* cfg = pm_core_cfg();
    if (!cfg) return;
    bool leaving = zura_going_down(old_state, new_state);
    bool returning = zura_coming_up(old_state, new_state);
    if (!leaving && !returning) return;
    uint32_t op = leaving ? PM_OP_POWER_OFF : PM_OP_POWER_ON;
    pm_core_lock();
    if (leaving) {
        g_saved_mode = pm_core.mode;
        // Must precede the power-off below, so that agent interrupts and doorbells are off before
        // the devices go down.
        pm_set_mode(0);
    }
    for (uint32_t a = 0; a < cfg->agent_count; ++a)
        if (cfg->agents[a].device) pm_perf_op(cfg->agents[a].device, op, 0, nullptr);
    if (cfg->state_driver) pm_perf_op(cfg->state_driver, op, 0, nullptr);
    // Makes the first read after power-on only record a new baseline, so no delta spans the time
    // without power.
    if (returning) pm_agent_counts_restart();
    sync_vector();
    // Comes last: the devices are on and the vector is synced before interrupts return and votes
    // are recomputed against it.
    if (returning) pm_set_mode(g_saved_mode);
    pm_core_unlock();
}
