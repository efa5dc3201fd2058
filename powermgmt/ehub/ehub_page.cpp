// The EHUB page: node channels, their names and counter descriptions for
// the host and the block, the enable counts and the energy accounting.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "powermgmt/config/names.h"
#include "powermgmt/config/perf_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/ehub/ehub_internal.h"
#include "powermgmt/ehub/energy_groups.h"
#include "powermgmt/props/props.h"
#include "ziv/abort.h"
#include "ziv/vm.h"

pm_ehub_state pm_ehub;

namespace {

constexpr uint32_t kSanityLimitMw = 30000;
const char* node_name(uint32_t node) { return pm_rail_node_names[kPmNameNodes + node]; }

const pm_ehub_node* node_cfg(uint32_t node) {
    pm_ehub_config* cfg = pm_ehub_cfg();
    return cfg && node < kEhubNodeSlots ? cfg->nodes[node] : nullptr;
}

void page_write32(uint32_t offset, uint32_t value) { memcpy(pm_ehub.page + offset, &value, 4); }

uint64_t physical_of(uint64_t address, bool mapped) {
    uint64_t pa = address;
    if (mapped && ZIV_vm_virt_to_phys(address, &pa) != ZIV_ST_OK) return 0;
    return pa;
}

void describe_counter(uint32_t c, const pm_ehub_node& n, uint32_t instance) {
    if (!n.counter) return;
    uint64_t reg = n.counter->dev.rdi.base + n.counter_offset + 8ull * instance;
    pm_ehub_page_write64(kEhubEnergy + 8 * c, physical_of(reg, ZIV_dev_is_mapped(&n.counter->dev)));
    page_write32(kEhubScale + 4 * c, n.scale ? n.scale : kPmPerfDefaultScale);
    page_write32(kEhubSelector + 4 * c, n.selector);
    for (uint32_t f = 0; f < 4; ++f) pm_ehub.page[kEhubFields + 64 * f + c] = n.fields[f];
}

void add_channel(uint32_t node, uint32_t instance, const pm_ehub_node& n) {
    uint32_t c = pm_ehub.channel_count++;
    pm_ehub_channel& ch = pm_ehub.channels[c];
    ch.node = uint8_t(node);
    ch.instance = uint8_t(instance);
    if (pm_ehub.node_first[node] == kEhubNoChannel) pm_ehub.node_first[node] = uint8_t(c);
    char* name = reinterpret_cast<char*>(pm_ehub.page + kEhubNames + kEhubNameBytes * c);
    if (__builtin_popcount(n.instance_mask) > 1) snprintf(name, kEhubNameBytes, "%s%u", node_name(node), instance);
    else snprintf(name, kEhubNameBytes, "%s", node_name(node));
    page_write32(kEhubInterval + 4 * c, n.interval);
    if (!n.computed) describe_counter(c, n, instance);
    if (n.computed && n.host_controlled) pm_ehub.enabled_mask |= 1ull << c;
}

void build_channels(const pm_ehub_config* cfg) {
    for (uint32_t node = 0; node < kEhubNodeSlots; ++node) {
        const pm_ehub_node* n = cfg->nodes[node];
        if (!n) continue;
        if (!n->computed && n->counter) pm_perf_op(&n->counter->dev, PM_OP_INIT, 0, nullptr);
        for (uint32_t i = 0; i < 32 && pm_ehub.channel_count < kEhubMaxChannels; ++i)
            if (n->instance_mask & (1u << i)) add_channel(node, i, *n);
    }
    pm_ehub_page_write64(kEhubHostMask, pm_ehub.enabled_mask);
}

void attach_histograms(const pm_ehub_config* cfg) {
    for (uint32_t h = 0; cfg->hists && h < cfg->hist_count; ++h) {
        const pm_ehub_hist& eh = cfg->hists[h];
        uint32_t c = pm_ehub_channel_of(eh.node, eh.instance);
        if (c == kEhubNoChannel || !eh.hist) continue;
        pm_hist_register(eh.hist, pm_rail_node_names[kPmNameEhubGroups + (eh.vt ? 1 : 0)]);
        if (!eh.vt) pm_ehub.channels[c].power_hist = eh.hist;
    }
}

uint64_t page_physical() {
    uint64_t pa = 0;
    if (!pm_ehub.page || ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(pm_ehub.page), &pa) != ZIV_ST_OK) return 0;
    return pa;
}

// "ehub-node-mask": the enabled channels; a set enables the new bits and
// disables the removed ones.
const uint32_t kProviderIds[] = {0};
void provider_name(uint32_t, char* text, uint32_t size) { snprintf(text, size, "ehub-node-mask"); }
uint32_t provider_get(uint32_t id) { return id == 0 ? uint32_t(pm_ehub.enabled_mask) : ~0u; }
uint32_t provider_set(uint32_t id, uint32_t value) {
    if (id != 0) return ~0u;
    // The property is 32 bits wide: channels above it keep their state.
    return uint32_t(pm_ehub_apply_mask((pm_ehub.enabled_mask & ~0xFFFFFFFFull) | value));
}
const pm_provider kEhubProvider = {"EHUB", 2, 1, kProviderIds, provider_name, provider_get, provider_set};

void append_history(uint32_t which, uint64_t total, uint64_t now) {
    uint32_t& next = pm_ehub.history_next[which];
    pm_ehub.history[which][next] = {total, now};
    next = (next + 1) % kEhubHistory;
}

}  // namespace

uint32_t pm_ehub_channel_of(uint32_t node, uint32_t instance) {
    if (!pm_ehub.node_first || node >= kEhubNodeSlots) return kEhubNoChannel;
    for (uint32_t c = pm_ehub.node_first[node]; c < pm_ehub.channel_count; ++c) {
        if (pm_ehub.channels[c].node != node) break;
        if (pm_ehub.channels[c].instance == instance) return c;
    }
    return kEhubNoChannel;
}

uint64_t pm_ehub_page_read64(uint32_t offset) {
    uint64_t v;
    memcpy(&v, pm_ehub.page + offset, 8);
    return v;
}
void pm_ehub_page_write64(uint32_t offset, uint64_t value) { memcpy(pm_ehub.page + offset, &value, 8); }
void pm_ehub_page_clean(uint32_t offset, uint32_t bytes) { ZIV_mc_clean_range(pm_ehub.page_cookie, offset, bytes); }

void pm_ehub_platform_init() {
    if (!pm_ehub_cfg()) return;
    pm_ehub.anrg = zura_patch.anrg;
    ZIV_lock_init(&pm_ehub.lock);
    pm_provider_register(&kEhubProvider);
    pm_ehub.page = static_cast<uint8_t*>(aligned_alloc(kEhubPageBytes, kEhubPageBytes));
    pm_ehub.node_first = static_cast<uint8_t*>(malloc(kEhubNodeSlots));
    if (!pm_ehub.page || !pm_ehub.node_first) {
        free(pm_ehub.page);
        free(pm_ehub.node_first);
        pm_ehub.page = pm_ehub.node_first = nullptr;
        return;
    }
    memset(pm_ehub.page, 0, kEhubPageBytes);
    memset(pm_ehub.node_first, kEhubNoChannel, kEhubNodeSlots);
    // Without its cookie the page cannot be kept coherent: no EHUB then.
    if (ZIV_mc_register_local(pm_ehub.page, kEhubPageBytes, &pm_ehub.page_cookie, ZIV_MC_KIND_PERSISTENT) !=
        ZIV_ST_OK) {
        free(pm_ehub.page);
        pm_ehub.page = nullptr;
    }
}

void pm_ehub_start() {
    const pm_ehub_config* cfg = pm_ehub_cfg();
    if (!cfg || !pm_ehub.page || pm_ehub.live) return;
    build_channels(cfg);
    pm_ehub_counter_groups_init();
    attach_histograms(cfg);
    if (cfg->block) {
        pm_perf_op(&cfg->block->dev, PM_OP_INIT, 0, nullptr);
        pm_perf_write32(cfg->block, kEhubPageReg, uint32_t(page_physical() >> 12));
    }
    pm_ehub_doorbell_setup(cfg);
    pm_ehub_page_clean(0, kEhubPageBytes);
    pm_ehub.live = true;
}

uint32_t pm_ehub_page_number() { return pm_ehub.live ? uint32_t(page_physical() >> 12) & 0x3FFFFFF : 0; }

uint64_t pm_ehub_enable(bool on, uint64_t channel_mask) {
    uint64_t switchable = 0;
    for (uint32_t c = 0; c < pm_ehub.channel_count; ++c) {
        pm_ehub_channel& ch = pm_ehub.channels[c];
        const pm_ehub_node* n = node_cfg(ch.node);
        if (!n || !n->enable) continue;
        uint64_t bit = 1ull << c;
        switchable |= bit;
        if (!(channel_mask & bit)) continue;
        if (on) {
            if (ch.enable_count++ == 0) n->enable(1, ch.node, ch.instance);
            pm_ehub.enabled_mask |= bit;
        } else if (ch.enable_count) {  // never below zero
            if (--ch.enable_count == 0) {
                n->enable(0, ch.node, ch.instance);
                pm_ehub.enabled_mask &= ~bit;
            }
        }
    }
    return switchable;
}

uint64_t pm_ehub_apply_mask(uint64_t wanted) {
    uint64_t now = pm_ehub.enabled_mask;
    pm_ehub_enable(true, wanted & ~now);
    pm_ehub_enable(false, now & ~wanted);
    return pm_ehub.enabled_mask;
}

uint32_t pm_ehub_account(uint32_t node, uint32_t instance, uint64_t count, uint64_t now, uint64_t energy_nj,
                         uint32_t power_mw, uint32_t v0, uint32_t v1, uint32_t v2) {
    if (!pm_ehub.live) return kEhubNoChannel;
    uint32_t c = pm_ehub_channel_of(node, instance);
    if (c == kEhubNoChannel) return kEhubNoChannel;
    const pm_ehub_node* n = node_cfg(node);
    uint64_t total = pm_ehub_page_read64(kEhubEnergy + 8 * c);
    if (pm_ehub.anrg && power_mw > kSanityLimitMw)
        ZIV_abort("[3/11] Node %u power was %u mW. %llu total ticks, %llu delta nJ, %llu total nJ", node, power_mw,
                  (unsigned long long)now, (unsigned long long)energy_nj, (unsigned long long)total);
    pm_ehub_channel& ch = pm_ehub.channels[c];
    // A counter-backed channel's slot holds its register's address.
    if (n && n->computed) {
        total += energy_nj;
        pm_ehub_page_write64(kEhubEnergy + 8 * c, total);
        pm_ehub_page_clean(kEhubEnergy + 8 * c, 8);
    }
    pm_ehub_rings_write(ch, pm_ehub_ring_entry{count, now, power_mw, {v0, v1, v2}});
    pm_ehub_page_write64(kEhubUpdated + 8 * c, now);
    pm_ehub_page_clean(kEhubUpdated + 8 * c, 8);
    if (ch.power_hist) pm_hist_sample(ch.power_hist, power_mw);
    if (node == kEhubNodeDram) append_history(0, total, now);
    if (node == kEhubNodeDcs) append_history(1, total, now);
    return c;
}
