// Agent sampling and the threshold hysteresis.
#include "powermgmt/pstate/sampling.h"

#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "ziv/interrupts.h"
#include "ziv/timer.h"
#include "powermgmt/pstate/pm_irq.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pm_lock.h"

namespace {

// Marks an agent whose energy is not accounted to any EHUB node.
constexpr uint8_t kNoEhubNode = 0xFF;
constexpr uint64_t kTicksPerUs = 24;

// Both comparisons are strict: with levels 800 up and 300 down, 801 goes up, 299 goes down, and
// 300 to 800 hold. A down level of 0 can never be undercut.
uint8_t direction_of(const pm_threshold& set, uint32_t value) {
    if (value > set.up_level) return PM_DIR_UP;
    if (value < set.down_level) return PM_DIR_DOWN;
    return PM_DIR_HOLD;
}

uint32_t metric_value(pm_metric metric, const pm_agent_sample& s) {
    switch (metric) {
        case PM_METRIC_BW: return s.read + s.write;
        case PM_METRIC_BW_RD: return s.read;
        case PM_METRIC_BW_WR: return s.write;
        case PM_METRIC_STALL: return s.stall;
        case PM_METRIC_FILL: return s.fill;
        default: return 0;
    }
}

// The agent's vote step in one of its domains: up when any metric steps
// up, down when one steps down and none up.
int domain_step(pm_agent& agent, uint32_t k, uint32_t level, const pm_agent_sample& s) {
    // Every metric is stepped even after one has said up, because each call also advances that
    // set's debounce count.
    bool up = false, down = false;
    for (uint32_t m = 0; m < PM_METRICS; ++m) {
        // Each level has its own threshold set, so the limits change with the agent's present
        // vote.
        int step = pm_threshold_step(&agent.thresholds[m][k][level % kPmMaxLevels], metric_value(pm_metric(m), s));
        up |= step > 0;
        down |= step < 0;
    }
    return up ? 1 : down ? -1 : 0;
}

// One agent's reading: its histograms and EHUB node always (an early
// reading on its interrupt must not lose the energy since the last one),
// its votes when it votes.
uint32_t sample_agent(uint32_t a, uint64_t now_us, bool voting) {
    pm_agent_sample sample;
    // No metrics, for example on the reading that starts an interval, means no histogram samples,
    // no energy and no vote change.
    if (!pm_agent_read(a, now_us, &sample)) return 0;
    const pm_agent& agent = pm_core_cfg()->agents[a];
    pm_agent_histograms(agent, sample);
    if (agent.ehub_node != kNoEhubNode)
        pm_ehub_account(agent.ehub_node, 0, 1, now_us * kTicksPerUs, sample.energy_nj, sample.power, 0, 0, 0);
    return voting ? pm_agent_apply(a, sample) : 0;
}

_ziv_eventsource g_agent_source;
// Set in interrupt context, and taken and cleared by agent_action with interrupts off.
volatile uint32_t g_agent_pending;  // agents whose interrupt fired
// Lines kept masked after their early sample until the next periodic one:
// a line that stays up must not keep "pm_work" busy with it.
uint32_t g_agent_held;

bool has_line(const pm_agent& agent) { return (agent.flags & PM_AGENT_STALL_IRQ) && agent.bw_irq_line; }

// The line stays masked until "pm_work" has sampled the agent.
void agent_interrupt(void* context) {
    uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(context));
    if (a >= kPmMaxAgents) return;
    pm_line_enable(pm_core_cfg()->agents[a].bw_irq_line, false);
    g_agent_pending = g_agent_pending | (1u << a);
    ZIV_eventsource_signal(&g_agent_source);
}

// Agents vote only in modes 1 and 2, and only while their own bit is on.
bool agents_voting(uint32_t a) { return (pm_core.mode == 1 || pm_core.mode == 2) && (pm_core.agent_on & (1u << a)); }

uint32_t agent_action(void*) {
    uint32_t state = ZIV_disable_interrupts();
    uint32_t pending = g_agent_pending;
    g_agent_pending = 0;
    ZIV_restore_interrupts(state);
    pm_core_config* cfg = pm_core_cfg();
    uint32_t changed = 0;
    pm_core_lock();
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a) {
        // An agent that stopped voting after its interrupt is not marked held either, so its line
        // stays masked until pm_agent_irq_enable unmasks it.
        if (!(pending & (1u << a)) || !agents_voting(a)) continue;
        if (pm_core.sampling_mask & (1u << a))
            changed |= sample_agent(a, ZIV_timebase_get_time(ZIV_DEV_TIMEBASE), true);
        // Marked even when the agent is outside the sampling mask, because its line was masked all
        // the same and must be given back.
        g_agent_held |= 1u << a;
    }
    if (changed) pm_recompute_votes(changed);
    pm_core_unlock();
    return 0;
}

// The periodic sample gives the held lines back to the agents that vote.
void release_held_lines() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a)
        if ((g_agent_held & (1u << a)) && agents_voting(a)) pm_line_enable(cfg->agents[a].bw_irq_line, true);
    // Lines of agents that no longer vote are forgotten here while still masked; enabling the
    // agent again unmasks them.
    g_agent_held = 0;
}

}  // namespace

void pm_agent_irqs_attach() {
    const pm_core_config* cfg = pm_core_cfg();
    ZIV_eventsource_init(&g_agent_source, agent_action, nullptr);
    // Old marks are dropped before the lines are hooked, so that they cannot erase a new
    // interrupt.
    g_agent_pending = 0;
    g_agent_held = 0;
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a)
        if (has_line(cfg->agents[a]))
            pm_line_attach(cfg->agents[a].bw_irq_line, agent_interrupt, reinterpret_cast<void*>(uintptr_t(a)));
}

void pm_agent_source_add(_ziv_workloop* workloop) {
    ZIV_workloop_add(workloop, &g_agent_source);
    ZIV_eventsource_set_enabled(&g_agent_source, 1);
}

void pm_agent_irq_enable(uint32_t a, bool on) {
    const pm_core_config* cfg = pm_core_cfg();
    if (a >= cfg->agent_count || !has_line(cfg->agents[a])) return;
    // Without this, the next periodic pass would unmask a line that was just switched off here.
    g_agent_held &= ~(1u << a);
    pm_line_enable(cfg->agents[a].bw_irq_line, on);
}

// With up_debounce = 3, three samples in a row above the up level are needed: the count goes 3 to
// 2, 2 to 1, and the third sample steps. A debounce of 0 or 1 steps on the first sample. A sample
// in between or on the other side restarts the count.
int pm_threshold_step(pm_threshold* set, uint32_t value) {
    if (!set->present) return 0;
    uint8_t direction = direction_of(*set, value);
    if (direction != set->direction) {
        set->direction = direction;
        set->remaining = direction == PM_DIR_UP ? set->up_debounce : set->down_debounce;
    }
    if (direction == PM_DIR_HOLD) return 0;
    if (set->remaining > 1) {
        --set->remaining;
        return 0;
    }
    // Back to hold, so a value that stays outside needs another full run of samples for the next
    // step.
    set->direction = PM_DIR_HOLD;
    return direction == PM_DIR_UP ? 1 : -1;
}

// Changes the votes without recomputing them. The sampling passes collect the answered domain bits
// and recompute once, under the PM lock.
uint32_t pm_agent_apply(uint32_t a, const pm_agent_sample& sample) {
    pm_core_config* cfg = pm_core_cfg();
    pm_agent& agent = cfg->agents[a];
    uint32_t changed = 0;
    const uint8_t domains[2] = {agent.domain, agent.domain2};
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t d = domains[k];
        // An index outside the configured domains means the agent has no such domain.
        if (d >= cfg->domain_count) continue;
        pm_vote_slot& slot = pm_core.votes[d][pm_slot_vote(a)];
        // An empty vote steps from level 0, whatever level was left in the slot.
        uint32_t level = slot.kind == PM_VOTE_EMPTY ? 0 : slot.level;
        int step = domain_step(agent, k, level, sample);
        if (step == 0) continue;
        uint32_t top = cfg->domains[d].level_count ? cfg->domains[d].level_count - 1 : 0;
        uint32_t next = step > 0 ? (level < top ? level + 1 : top) : (level ? level - 1 : 0);
        // At the top or bottom nothing changes, but an empty vote is still filled: a first step
        // down turns it into a soft vote for level 0.
        if (next == level && slot.kind != PM_VOTE_EMPTY) continue;
        pm_vote_set(d, pm_slot_vote(a), uint8_t(next), PM_VOTE_SOFT, uint8_t(a));
        changed |= 1u << d;
    }
    return changed;
}

void pm_sample_agents(uint64_t interval_us, uint64_t now_us) {
    pm_core_config* cfg = pm_core_cfg();
    if (!cfg) return;
    zura_ktr(kKtrPmSampleBegin, now_us, pm_core.sampling_mask, 0, 0);
    uint32_t changed = 0;
    pm_core_lock();
    bool agents_active = pm_core.mode == 1 || pm_core.mode == 2;
    for (uint32_t a = 0; a < cfg->agent_count && a < kPmMaxAgents; ++a) {
        if (pm_core.sampling_mask & (1u << a))
            changed |= sample_agent(a, now_us, agents_active && (pm_core.agent_on & (1u << a)));
    }
    if (changed) pm_recompute_votes(changed);
    // Only after the sampling and the recomputation, so a line that is still up triggers its next
    // early sample after this one.
    release_held_lines();
    pm_core_unlock();
    // Runs outside the PM lock and takes ticks: an interval of 1000 us is passed as 24000.
    pm_dcs_sample(interval_us * kTicksPerUs, now_us * kTicksPerUs);
    if (cfg->sampling_delay.desc) pm_hist_sample(&cfg->sampling_delay, interval_us);
    zura_ktr(kKtrPmSampleEnd, now_us, changed, 0, 0);
}
