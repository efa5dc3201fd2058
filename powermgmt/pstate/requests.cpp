// Request registers. Doorbell interrupts only note the slot and signal
// "pm_work"; the registers are read there.
#include "powermgmt/pstate/requests.h"

#include <string.h>

#include "powermgmt/config/pstate_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/pstate/names_block.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pm_lock.h"
#include "powermgmt/pstate/pm_irq.h"
#include "ziv/interrupts.h"
#include "ziv/timer.h"

namespace {

// The register banks and the requests' doorbell register; mapped at start.
_ziv_device g_registers, g_doorbells;
// Indexed directly by request type. The types are 1 and 2, so entry 0 is spare.
bool g_doorbells_on[3];  // by request type
_ziv_eventsource g_doorbell_source;
constexpr uint32_t kRungWords = (kPmRtSlots + 31) / 32;
// The doorbell interrupt sets bits here and pm_request_service takes them with interrupts off.
// Several rings of one slot before a service merge into one bit, which is enough because the
// register itself is read later.
volatile uint32_t g_rung[kRungWords];  // slots rung since the last service (bit per slot)
// The level last voted per domain for the summed bandwidth. It must change together with the
// kPmSlotRtBw vote, because update_rt_votes skips a domain whose level equals this one.
uint8_t g_rt_level[kPmMaxDomains];
_ziv_eventsource_timer g_clock_timer[kPmMaxAgents];
uint8_t g_clock_later[kPmMaxAgents];  // level the timer raises the vote to

constexpr uint32_t kClockTimerMinimumUs = 200;

// Gives the index into cfg->agents, which is also the agent number used for slots, timers and
// votes; -1 for an unknown id.
int find_agent(uint32_t agent_id) {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a)
        if (cfg->agents[a].id == agent_id) return int(a);
    return -1;
}

// One register serves one slot: its number selects the doorbell line, and the line's handler gets
// a single slot as context.
bool register_in_use(uint32_t n) {
    for (const pm_rt_slot& slot : pm_core.rt)
        if (slot.used && slot.index == n) return true;
    return false;
}

// Bandwidth slots: two per agent from 0; clock slots: one per agent after them.
uint32_t first_slot(uint32_t agent, uint8_t type) {
    // With two bandwidth slots per agent, agent 3 owns slots 6 and 7. The fixed layout lets
    // pm_rt_bandwidth recover the slot's place within its agent by a modulo.
    return type == PM_REQ_BANDWIDTH ? agent * kPmRtSlotsPerAgent : kPmMaxAgents * kPmRtSlotsPerAgent + agent;
}
uint32_t slot_count(uint8_t type) { return type == PM_REQ_BANDWIDTH ? kPmRtSlotsPerAgent : 1; }

// The doorbell holds its line until "pm_work" clears it: mask it here.
void doorbell_interrupt(void* context) {
    uint32_t slot = uint32_t(reinterpret_cast<uintptr_t>(context));
    if (slot >= kPmRtSlots) return;
    pm_line_enable(pm_core.rt[slot].index, false);
    g_rung[slot / 32] = g_rung[slot / 32] | (1u << (slot % 32));
    ZIV_eventsource_signal(&g_doorbell_source);
}

uint32_t doorbell_action(void*) {
    pm_request_service();
    return 0;
}

// Gives the highest of levels 1 and 2 with a threshold met by the reads, the writes or their sum.
// A threshold of 0 is not configured and never hits. With rt_read[1] = 400 and rt_rdwr[2] = 1000,
// reads of 500 and writes of 600 give level 2, because the sum is 1100.
uint32_t rt_level_of(const pm_domain& domain, uint32_t d, uint32_t r, uint32_t w, bool boost) {
    const pm_core_config* cfg = pm_core_cfg();
    uint32_t level = 0;
    for (uint32_t k = 1; k <= 2 && k < kPmMaxLevels; ++k) {
        bool hit = (domain.rt_read[k] && domain.rt_read[k] <= r) || (domain.rt_write[k] && domain.rt_write[k] <= w) ||
                   (domain.rt_rdwr[k] && domain.rt_rdwr[k] <= r + w);
        if (hit) level = k;
    }
    // In the DCS domain the boost agent's traffic forces level 2 once the reads of all agents
    // together exceed the threshold, whatever the table above said.
    if (d == cfg->dcs_domain && boost && r > cfg->boost_read_threshold) level = 2;
    return level;
}

// Runs under the PM lock. Votes are written first and recomputed once for all changed domains.
void update_rt_votes() {
    const pm_core_config* cfg = pm_core_cfg();
    uint32_t r = 0, w = 0;
    bool boost = false;
    // The bound leaves out the clock slots: they keep a frequency in `read`, which must not be
    // added to bandwidth.
    for (uint32_t s = 0; s < kPmMaxAgents * kPmRtSlotsPerAgent; ++s) {
        const pm_rt_slot& slot = pm_core.rt[s];
        if (!slot.used) continue;
        r += slot.read;
        w += slot.write;
        boost |= slot.agent == cfg->boost_agent && (slot.read | slot.write);
    }
    uint32_t changed = 0;
    for (uint32_t d = 0; d < cfg->domain_count; ++d) {
        uint32_t level = rt_level_of(cfg->domains[d], d, r, w, boost);
        if (level == g_rt_level[d]) continue;
        g_rt_level[d] = uint8_t(level);
        // Level 0 is stored as an empty vote, so absent bandwidth does not take part as a firm
        // request.
        pm_vote_set(d, kPmSlotRtBw, uint8_t(level), level ? PM_VOTE_FIRM : PM_VOTE_EMPTY, 0xFF);
        changed |= 1u << d;
    }
    if (changed) pm_recompute_votes(changed);
}

// Both vectors count: a domain that is high enough now but has a lower target is about to fall,
// and so has not answered the request.
bool rt_votes_reached() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t d = 0; d < cfg->domain_count; ++d)
        if (pm_level_of(pm_core.current, d) < g_rt_level[d] || pm_level_of(pm_core.target, d) < g_rt_level[d])
            return false;
    return true;
}

// The deferred raise of a clock request; nothing once clock requests were
// switched off in the meantime (the level was cleared).
uint32_t clock_timer_action(void* context) {
    // The context is the agent index that pm_request_attach gave this timer, not a pointer.
    uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(context));
    const pm_agent& agent = pm_core_cfg()->agents[a];
    if (!g_doorbells_on[PM_REQ_CLOCK] || !g_clock_later[a]) return 0;
    pm_core_lock();
    pm_vote_set(agent.domain, pm_slot_clock(a), g_clock_later[a], PM_VOTE_FIRM, uint8_t(a));
    g_clock_later[a] = 0;
    pm_recompute_votes(1u << agent.domain);
    pm_core_unlock();
    return 0;
}

}  // namespace

uint64_t pm_request_offset(uint32_t n) {
    // With bank 1, byte offset 0x100 and n = 3 this is kRequestBankBytes + 0x10C. The product is
    // taken in 64 bits, so high banks do not wrap.
    return uint64_t(pm_core.request_bank) * kRequestBankBytes + pm_core.request_offset + 4ull * n;
}

// Uses the mapped base, so it is valid only after pm_request_map.
uint64_t pm_request_address(uint32_t n) { return g_registers.rdi.base + pm_request_offset(n); }

void pm_request_map() {
    const pm_core_config* cfg = pm_core_cfg();
    g_registers = {};
    g_doorbells = {};
    ZIV_dev_configure_mmio(&g_registers, cfg->request_base, uint64_t(cfg->request_banks) * kRequestBankBytes);
    ZIV_dev_configure_mmio(&g_doorbells, kRequestDoorbellBase, kRequestDoorbellBytes);
    zura_map_device(&g_registers);
    zura_map_device(&g_doorbells);
}

// Fields 0x200000040 mean bank 2, offset 0x40. Slots store only the register number, so a new pair
// also moves the registers of slots that are already assigned.
bool pm_request_set_bank(uint64_t fields) {
    const pm_core_config* cfg = pm_core_cfg();
    uint32_t bank = uint32_t(fields >> 32) & 0xFFF, offset = uint32_t(fields);
    // The offset must be a multiple of four and the whole register block must fit in one bank. The
    // sum is 64-bit, so an offset near the top of 32 bits cannot wrap past the check.
    if (bank >= cfg->request_banks || (offset & 3) || uint64_t(offset) + 4ull * cfg->request_count > kRequestBankBytes)
        return false;
    pm_core.request_bank = bank;
    pm_core.request_offset = offset;
    return true;
}

// Takes the first free slot in the agent's fixed range for the type. A register that is already
// assigned is refused, also for the same agent.
int pm_request_assign(uint32_t agent_id, uint32_t n, uint8_t type, uint8_t slot_id) {
    const pm_core_config* cfg = pm_core_cfg();
    int a = find_agent(agent_id);
    if (a < 0 || n < kRequestFirstIndex || n >= cfg->request_count || register_in_use(n)) return -1;
    // Only agents flagged as real-time may hold bandwidth slots; clock requests have no such
    // condition.
    if (type == PM_REQ_BANDWIDTH && !(cfg->agents[a].flags & PM_AGENT_RT)) return -1;
    uint32_t first = first_slot(uint32_t(a), type);
    for (uint32_t s = first; s < first + slot_count(type); ++s) {
        pm_rt_slot& slot = pm_core.rt[s];
        if (slot.used) continue;
        // The slot is filled before its line is attached, because the interrupt handler looks up
        // the register number in it.
        slot = {1, uint8_t(a), type, slot_id, n, 0, 0, 0};
        pm_register_request(cfg->agents[a].name, type, n);
        pm_line_attach(n, doorbell_interrupt, reinterpret_cast<void*>(uintptr_t(s)));
        return int(s);
    }
    return -1;
}

void pm_register_request(const char* agent_name, uint32_t type, uint32_t n) {
    // Cleared before the record is published, so that a value left from earlier use is not taken
    // for a request.
    ZIV_reg_write32(pm_request_address(n), 0);
    pm_names_request record{};
    // Copies at most one byte less than the field holds; the zeroed record supplies the
    // terminator. A null name leaves the field empty.
    for (uint32_t i = 0; agent_name && agent_name[i] && i < sizeof(record.name) - 1; ++i) {
        char c = agent_name[i];
        record.name[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    record.type = type;
    // The record carries the configured base address, not the mapped one that pm_request_address
    // uses.
    record.address = pm_core_cfg()->request_base + pm_request_offset(n);
    record.doorbell = pm_doorbell_address(n);
    record.bit = pm_doorbell_bit(n);
    pm_names_add_request(record);
}

void pm_request_doorbells(uint8_t type, bool on) {
    // The flag changes before the lines do: when switching off, a later pm_request_rearm must not
    // unmask a line again.
    if (type < 3) g_doorbells_on[type] = on;
    for (const pm_rt_slot& slot : pm_core.rt)
        if (slot.used && slot.type == type) pm_line_enable(slot.index, on);
}

// The doorbell stays rung until cleared; its line was masked for the handler.
void pm_request_rearm(const pm_rt_slot& slot) {
    // The clear comes before the unmask; a doorbell that is still rung would raise its interrupt
    // again at once.
    ZIV_reg_write32(g_doorbells.rdi.base + kRequestDoorbellClear, pm_doorbell_bit(slot.index));
    if (slot.type < 3 && g_doorbells_on[slot.type]) pm_line_enable(slot.index, true);
}

// Only empties the votes and does not recompute them; that is left to the caller. Slots stay
// assigned, and a zero rung_at drops delay measurements still waiting.
void pm_request_clear_votes() {
    const pm_core_config* cfg = pm_core_cfg();
    for (pm_rt_slot& slot : pm_core.rt) slot.read = slot.write = 0, slot.rung_at = 0;
    for (uint32_t d = 0; d < cfg->domain_count; ++d) {
        // Without this reset, a later request for the old level would look unchanged and its vote
        // would never be set again.
        g_rt_level[d] = 0;
        pm_vote_set(d, kPmSlotRtBw, 0, PM_VOTE_EMPTY, 0xFF);
    }
    pm_request_clear_clock_votes();
}

void pm_request_clear_clock_votes() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t a = 0; a < kPmMaxAgents; ++a) {
        // A timer that is still armed finds level 0 when it fires and does nothing.
        g_clock_later[a] = 0;
        for (uint32_t d = 0; d < cfg->domain_count; ++d) pm_vote_set(d, pm_slot_clock(a), 0, PM_VOTE_EMPTY, 0xFF);
    }
}

void pm_request_attach(_ziv_workloop* workloop) {
    ZIV_eventsource_init(&g_doorbell_source, doorbell_action, nullptr);
    ZIV_workloop_add(workloop, &g_doorbell_source);
    ZIV_eventsource_set_enabled(&g_doorbell_source, 1);
    for (uint32_t a = 0; a < kPmMaxAgents; ++a) {
        ZIV_eventsource_timer_init(&g_clock_timer[a], clock_timer_action, reinterpret_cast<void*>(uintptr_t(a)));
        ZIV_workloop_add(workloop, &g_clock_timer[a].source);
        ZIV_eventsource_set_enabled(&g_clock_timer[a].source, 1);
    }
}

// Runs on "pm_work": takes the noted slots, reads each register, rearms its doorbell and passes
// the value on by type.
void pm_request_service() {
    uint32_t rung[kRungWords];
    // Copy and clear must be one step for the interrupt handler, or a ring arriving between them
    // would be erased unseen.
    uint32_t state = ZIV_disable_interrupts();
    for (uint32_t w = 0; w < kRungWords; ++w) {
        rung[w] = g_rung[w];
        g_rung[w] = 0;
    }
    ZIV_restore_interrupts(state);
    uint64_t now = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
    for (uint32_t s = 0; s < kPmRtSlots; ++s) {
        if (!(rung[s / 32] & (1u << (s % 32)))) continue;
        const pm_rt_slot& slot = pm_core.rt[s];
        if (!slot.used) continue;
        uint32_t value = ZIV_reg_read32(pm_request_address(slot.index));
        pm_request_rearm(slot);
        if (slot.type == PM_REQ_BANDWIDTH) pm_rt_bandwidth(s, value, now);
        else pm_clock_request(s, value, now);
    }
}

// The low half is read and the high half write bandwidth: 0x00C80190 gives 400 and 200. The value
// replaces the slot's earlier one, so writing 0 withdraws the request.
void pm_rt_bandwidth(uint32_t s, uint32_t value, uint64_t now_us) {
    pm_rt_slot& slot = pm_core.rt[s];
    slot.read = value & 0xFFFF;
    slot.write = value >> 16;
    // Zero marks a slot with no unanswered request, so a timestamp of 0 is stored as 1.
    slot.rung_at = now_us ? now_us : 1;
    zura_ktr(kKtrPmRtBw, s, slot.read, slot.write, now_us);
    const pm_core_config* cfg = pm_core_cfg();
    if (slot.agent < cfg->agent_count) {
        const pm_hist* hist = cfg->agents[slot.agent].rt_hists[s % kPmRtSlotsPerAgent];
        if (hist) pm_hist_sample(hist, slot.read + slot.write);
    }
    pm_core_lock();
    update_rt_votes();
    // When the present levels already suffice, the request is answered here without waiting for a
    // transition.
    pm_rt_check_reached(now_us);
    pm_core_unlock();
}

// Answers all waiting slots together once every domain has reached its bandwidth level. Clock
// slots never set rung_at and drop out in the loop.
void pm_rt_check_reached(uint64_t now_us) {
    if (!rt_votes_reached()) return;
    const pm_core_config* cfg = pm_core_cfg();
    for (pm_rt_slot& slot : pm_core.rt) {
        if (!slot.used || !slot.rung_at) continue;
        // A clock reading that is not later than the ring counts as no delay instead of wrapping.
        uint64_t delay = now_us > slot.rung_at ? now_us - slot.rung_at : 0;
        if (cfg->bw_req_delay.desc) pm_hist_sample(&cfg->bw_req_delay, delay);
        zura_ktr(kKtrPmRtReached + (uint32_t(cfg->agents[slot.agent].ktr_index) << 18), delay, slot.read, slot.write,
                 0);
        // Cleared so that each request yields one delay record.
        slot.rung_at = 0;
    }
}

// Picks the lowest level, up to 2, whose frequency covers the request; a request above them all
// gets the highest reachable level.
void pm_clock_request(uint32_t s, uint32_t value, uint64_t) {
    pm_rt_slot& slot = pm_core.rt[s];
    const pm_core_config* cfg = pm_core_cfg();
    const pm_agent& agent = cfg->agents[slot.agent];
    if (agent.domain >= cfg->domain_count) return;
    const pm_domain& domain = cfg->domains[agent.domain];
    uint32_t request = value & 0xFFFF, deadline = value >> 16;
    uint32_t top = domain.level_count ? domain.level_count - 1 : 0;
    uint32_t level = 0;
    while (level < top && level < 2 && domain.level_values[level] < request) ++level;
    slot.read = request;
    g_clock_later[slot.agent] = 0;  // a newer request replaces a waiting one
    uint32_t f1 = domain.level_values[1], f2 = domain.level_values[2];
    uint32_t now_level = level;
    // A deadline lets the vote wait for the interpolated time to the request;
    // equal level frequencies leave nothing to interpolate.
    if (request > f1 && deadline && f2 > f1 && level == 2) {
        // With f1 = 600, f2 = 1000, a request of 900 and a deadline of 1000, the wait is 1000 *
        // 300 / 400 = 750 us: level 1 is voted now and level 2 by the timer. A deadline of 200
        // gives 150 us, below the minimum, so level 2 is voted at once.
        uint64_t wait = uint64_t(deadline) * (request - f1) / (f2 - f1);
        if (wait >= kClockTimerMinimumUs) {
            now_level = 1;
            g_clock_later[slot.agent] = uint8_t(level);
            ZIV_eventsource_timer_arm(&g_clock_timer[slot.agent], wait);
        }
    }
    pm_core_lock();
    // A request of 0 empties the agent's vote instead of voting level 0.
    pm_vote_set(agent.domain, pm_slot_clock(slot.agent), uint8_t(now_level), request ? PM_VOTE_FIRM : PM_VOTE_EMPTY,
                slot.agent);
    pm_recompute_votes(1u << agent.domain);
    pm_core_unlock();
    // Records the frequency voted now, not the one the timer may raise it to.
    if (cfg->clock_req.desc) pm_hist_residency(&cfg->clock_req, domain.level_values[now_level], 0);
}

// Resets only the state kept here; the slots in pm_core are left as they are.
void pm_requests_reset() {
    for (uint32_t w = 0; w < kRungWords; ++w) g_rung[w] = 0;
    memset(g_doorbells_on, 0, sizeof(g_doorbells_on));
    memset(g_rt_level, 0, sizeof(g_rt_level));
    memset(g_clock_later, 0, sizeof(g_clock_later));
}
