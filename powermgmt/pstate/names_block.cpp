// The names block: written at initialisation and for every assigned
// request register; the host reads it.
#include "powermgmt/pstate/names_block.h"

#include <string.h>

#include "powermgmt/core/zura.h"
#include "powermgmt/pstate/pm_core.h"

namespace {

uint32_t g_requests;
char g_no_label[1];

void copy_label(char* out, const char* text, uint32_t bytes) {
    memset(out, 0, bytes);
    for (uint32_t i = 0; text && i < bytes && text[i]; ++i) out[i] = text[i];
}

}  // namespace

void pm_names_publish() {
    const pm_core_config* cfg = pm_core_cfg();
    for (uint32_t d = 0; d < kNamesDomains && d < cfg->domain_count; ++d) {
        const pm_domain& domain = cfg->domains[d];
        pm_names_domain record{};
        copy_label(record.label, domain.label, 8);
        for (uint32_t l = 0; l < 3 && l < domain.level_count; ++l) {
            copy_label(record.levels[l].label, domain.level_labels[l], 8);
            record.levels[l].value = domain.level_values[l];
        }
        pm_buffer_write(kNamesOffset + d * kNamesDomainBytes, &record, sizeof(record));
    }
    for (uint32_t a = 0; a < kNamesAgents && a < cfg->agent_count; ++a) {
        const pm_agent& agent = cfg->agents[a];
        pm_names_agent record{};
        copy_label(record.name, agent.name, 8);
        record.domain = agent.domain;
        for (uint32_t l = 0; l < 3; ++l) record.levels[l] = agent.domain < cfg->domain_count ? l : 0;
        pm_buffer_write(kNamesOffset + kNamesAgentsAt + a * kNamesAgentBytes, &record, sizeof(record));
    }
    for (uint32_t d = 0; d < kNamesDomains && d < cfg->domain_count; ++d) pm_names_host_limits(d);
}

const char* pm_names_domain_label(uint32_t domain) {
    const pm_core_config* cfg = pm_core_cfg();
    if (!cfg || domain > 3 || domain >= cfg->domain_count) return g_no_label;
    return cfg->domains[domain].label;
}

const char* pm_names_level_label(uint32_t domain, uint32_t level) {
    const pm_core_config* cfg = pm_core_cfg();
    if (!cfg || domain > 3 || level > 2 || domain >= cfg->domain_count) return g_no_label;
    return cfg->domains[domain].level_labels[level];
}

bool pm_names_add_request(const pm_names_request& record) {
    if (g_requests >= kNamesRequests) return false;
    pm_buffer_write(kNamesOffset + kNamesRequestsAt + g_requests * kNamesRequestBytes, &record, sizeof(record));
    ++g_requests;
    return true;
}

void pm_names_host_limits(uint32_t domain) {
    if (domain >= kNamesDomains) return;
    uint32_t floor = pm_core.floor[domain], high = pm_core.window_high[domain];
    uint32_t low = pm_core.window_low[domain];
    pm_buffer_write(kNamesOffset + kNamesFloorsAt + 4 * domain, &floor, 4);
    // The window record carries low in its lower and high in its upper half.
    uint32_t window = low | (high << 16);
    pm_buffer_write(kNamesOffset + kNamesWindowsAt + 4 * domain, &window, 4);
}

void pm_names_reset() { g_requests = 0; }
