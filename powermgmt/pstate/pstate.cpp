// The PM core's start (PM initialisation step 3) and the performance-
// request queue that the endpoint's receive hook feeds.
#include "powermgmt/pstate/pstate.h"

#include <stdlib.h>

#include "powermgmt/config/pstate_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/perf/perf_driver.h"
#include "powermgmt/pstate/commands.h"
#include "powermgmt/pstate/names_block.h"
#include "powermgmt/pstate/pm_core.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pm_lock.h"
#include "powermgmt/pstate/pm_props.h"
#include "powermgmt/pstate/requests.h"
#include "powermgmt/pstate/sampling.h"
#include "powermgmt/pstate/state_driver.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kWorkStackBytes = 1024;
constexpr uint32_t kPmWorkPriority = 60, kPmRtWorkPriority = 61;
constexpr uint32_t kDefaultQueueDepth = 128;
constexpr uint32_t kStatusNotReady = 0x80000007, kStatusFull = 0x8000000e;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

_ziv_workloop g_pm_work, g_pm_rt_work;
alignas(16) uint8_t g_pm_work_stack[kWorkStackBytes];
alignas(16) uint8_t g_pm_rt_work_stack[kWorkStackBytes];
_ziv_eventsource_queue g_requests;
volatile bool g_queue_ready;
_ziv_eventsource_timer g_sampling;
uint64_t g_last_sample_us;
pm_feature_lock g_lock;

void run_request(void* element, void*) { pm_command(*static_cast<uint64_t*>(element)); }

uint32_t sampling_action(void*) {
    const pm_core_config* cfg = pm_core_cfg();
    uint64_t now = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
    uint64_t interval = g_last_sample_us && now > g_last_sample_us ? now - g_last_sample_us : 0;
    g_last_sample_us = now;
    pm_sample_agents(interval, now);
    if (cfg->sampling_period_us) ZIV_eventsource_timer_arm(&g_sampling, cfg->sampling_period_us);
    return 0;
}

uint32_t valid_agents() {
    uint32_t n = pm_core_cfg()->agent_count;
    return n >= 32 ? kAllOnes : (1u << n) - 1;
}

void masks_from_patch() {
    const pm_core_config* cfg = pm_core_cfg();
    uint32_t smsk = zura_patch.smsk == kAllOnes ? cfg->default_sampling_mask : zura_patch.smsk;
    pm_core.sampling_mask = smsk & valid_agents();
    pm_core.counter_mask = zura_patch.cmsk == kAllOnes ? cfg->default_counter_mask : zura_patch.cmsk;
}

void start_devices() {
    pm_core_config* cfg = pm_core_cfg();
    pm_request_map();
    pm_agent_irqs_attach();
    if (cfg->state_driver) pm_perf_op(cfg->state_driver, PM_OP_INIT, 0, nullptr);
    for (uint32_t a = 0; a < cfg->agent_count; ++a) {
        _ziv_device* device = cfg->agents[a].device;
        if (device && !reinterpret_cast<pm_perf_driver*>(device)->initialised)
            pm_perf_op(device, PM_OP_INIT, 0, nullptr);
    }
    for (_ziv_device* device : cfg->program_devices)
        if (device && !reinterpret_cast<pm_perf_driver*>(device)->initialised)
            pm_perf_op(device, PM_OP_INIT, 0, nullptr);
}

void transition_done(uint64_t vector) {
    const pm_core_config* cfg = pm_core_cfg();
    pm_core_lock();
    pm_core.current = vector;
    for (uint32_t d = 0; d < cfg->domain_count; ++d)
        if (cfg->domains[d].residency.desc) pm_hist_residency(&cfg->domains[d].residency, pm_level_of(vector, d), 0);
    pm_answer_reached();
    pm_rt_check_reached(ZIV_timebase_get_time(ZIV_DEV_TIMEBASE));
    pm_core_unlock();
}

void start_work_loops() {
    ZIV_workloop_init(&g_pm_work, "pm_work", g_pm_work_stack, sizeof(g_pm_work_stack), kPmWorkPriority);
    ZIV_workloop_init(&g_pm_rt_work, "pm_rt_work", g_pm_rt_work_stack, sizeof(g_pm_rt_work_stack), kPmRtWorkPriority);
}

void start_queue() {
    const pm_core_config* cfg = pm_core_cfg();
    uint32_t depth = cfg->queue_depth ? cfg->queue_depth : kDefaultQueueDepth;
    if (ZIV_eventsource_queue_init(&g_requests, depth, sizeof(uint64_t), run_request, nullptr) != 0) return;
    ZIV_workloop_add(&g_pm_work, &g_requests.source);
    ZIV_eventsource_set_enabled(&g_requests.source, 1);
    __atomic_store_n(&g_queue_ready, true, __ATOMIC_RELEASE);
}

void start_sources() {
    pm_core_config* cfg = pm_core_cfg();
    if (cfg->state_driver) {
        auto* driver = reinterpret_cast<pm_pstate_driver*>(cfg->state_driver);
        driver->completed = transition_done;
        pm_pstate_attach(driver, &g_pm_work);
    }
    pm_request_attach(&g_pm_work);
    pm_agent_source_add(&g_pm_work);
    ZIV_eventsource_timer_init(&g_sampling, sampling_action, nullptr);
    ZIV_workloop_add(&g_pm_work, &g_sampling.source);
    ZIV_eventsource_set_enabled(&g_sampling.source, 1);
    if (cfg->sampling_period_us) ZIV_eventsource_timer_arm(&g_sampling, cfg->sampling_period_us);
}

void register_histograms() {
    pm_core_config* cfg = pm_core_cfg();
    if (cfg->sampling_delay.desc) pm_hist_register(&cfg->sampling_delay, "Sampling Delay");
    for (uint32_t a = 0; a < cfg->agent_count; ++a) {
        const pm_agent& agent = cfg->agents[a];
        for (uint32_t h = 0; h < PM_AGENT_HISTS; ++h)
            if (agent.hists[h]) pm_hist_register(agent.hists[h], pm_agent_hist_group[h]);
        for (const pm_hist* hist : agent.rt_hists)
            if (hist) pm_hist_register(hist, "RT BW Req.");
    }
    if (cfg->bw_req_delay.desc) pm_hist_register(&cfg->bw_req_delay, "BW Req. Delay");
    if (cfg->clock_req.desc) pm_hist_register(&cfg->clock_req, "Clock Req.");
}

// "Perf Drivers" buckets are sets of winning agents: one letter per agent
// of the domain's list, "_" where it is not in the set.
void name_winner_buckets(const pm_domain& domain) {
    const pm_core_config* cfg = pm_core_cfg();
    char text[sizeof(domain.hist_agents) + 1];
    uint32_t count = domain.hist_agent_count <= sizeof(domain.hist_agents) ? domain.hist_agent_count : 0;
    for (uint32_t bucket = 0; bucket < (1u << count); ++bucket) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t a = domain.hist_agents[i];
            text[i] = (bucket & (1u << i)) && a < cfg->agent_count ? cfg->agents[a].letter : '_';
        }
        text[count] = 0;
        pm_hist_name(domain.perf_drivers.desc, bucket, text);
    }
}

void name_level_buckets(const pm_domain& domain) {
    char text[sizeof(domain.level_labels[0]) + 1] = {};
    for (uint32_t l = 0; l < domain.level_count && l < 3; ++l) {
        for (uint32_t i = 0; i < sizeof(domain.level_labels[l]); ++i) text[i] = domain.level_labels[l][i];
        pm_hist_name(domain.residency.desc, l, text);
    }
}

void register_domain_histograms() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t d = 0; d < cfg->domain_count; ++d) {
        const pm_domain& domain = cfg->domains[d];
        if (domain.perf_drivers.desc) {
            pm_hist_register(&domain.perf_drivers, "Perf Drivers");
            name_winner_buckets(domain);
        }
        if (domain.residency.desc) {
            pm_hist_register(&domain.residency, "State Residency");
            name_level_buckets(domain);
        }
    }
}

uint32_t recompute_all(void*) {
    pm_recompute_votes(pm_all_domains());
    return 0;
}

// The run-time tables hold kPmMaxDomains domains and kPmMaxAgents agents;
// a table that lists more uses those and says so.
void clamp_config() {
    pm_core_config* cfg = pm_core_cfg();
    if (cfg->domain_count > kPmMaxDomains || cfg->agent_count > kPmMaxAgents)
        _ziv_log(2, "pm_core_init", __LINE__, "%u domains, %u agents: using %u and %u", cfg->domain_count,
                 cfg->agent_count, kPmMaxDomains, kPmMaxAgents);
    if (cfg->domain_count > kPmMaxDomains) cfg->domain_count = kPmMaxDomains;
    if (cfg->agent_count > kPmMaxAgents) cfg->agent_count = kPmMaxAgents;
    if (cfg->request_count > kRequestBankBytes / 4) cfg->request_count = kRequestBankBytes / 4;
}

}  // namespace

void (*pm_send_sink)(uint64_t word);

void pm_send(uint64_t word) {
    if (pm_send_sink) pm_send_sink(word);
    else zura_send(word);
}

void pm_core_lock() { pm_lock_take(&g_lock); }
void pm_core_unlock() { pm_lock_release(&g_lock); }

// Before the work loops exist there is no gate to take.
void pm_recompute_gated() {
    if (!__atomic_load_n(&g_queue_ready, __ATOMIC_ACQUIRE)) {
        recompute_all(nullptr);
        return;
    }
    ZIV_workloop_run_gated(&g_pm_rt_work, recompute_all, nullptr);
}

void pm_core_init() {
    if (!pm_core_cfg()) return;
    clamp_config();
    pm_lock_init(&g_lock);
    masks_from_patch();
    pm_core.agent_on = valid_agents();
    pm_props_pm_register();
    start_devices();
    pm_names_publish();
    if (pm_core_cfg()->state_driver)
        pm_core.current = pm_core.target = reinterpret_cast<pm_pstate_driver*>(pm_core_cfg()->state_driver)->current;
    start_work_loops();
    start_queue();
    start_sources();
    register_histograms();
    pm_energy_groups_init();
    register_domain_histograms();
    ZIV_power_register_callback(pm_core_power, nullptr);
}

uint32_t pm_perf_request_post(uint64_t request) {
    if (!__atomic_load_n(&g_queue_ready, __ATOMIC_ACQUIRE)) return kStatusNotReady;
    uint64_t word = request & ((1ull << 52) - 1);
    ziv_status_t status = ZIV_eventsource_queue_try_add(&g_requests, &word);
    if (status == 0) return 0;
    return status == kStatusNotReady ? kStatusNotReady : kStatusFull;
}
