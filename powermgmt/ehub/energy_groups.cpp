// "ECNTER", "BLOCK" and "DEVNRG" groups and the block energy model behind
// the last two.
#include "powermgmt/ehub/energy_groups.h"

#include <stdio.h>
#include <string.h>

#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/ehub/ehub_internal.h"
#include "ziv/interrupts.h"
#include "ziv/ioreport.h"
#include "ziv/trace.h"

namespace {

constexpr const char* kGroupName = "Energy Counters";
constexpr uint64_t kReportDivisor = 1000000;

struct device_state {
    uint64_t last;  // ticks of the last integration; 0 before the first
    uint64_t start;
    uint64_t time[3];  // ticks per state
    double idle[kEnergyMaxLevels];
    double active[kEnergyMaxLevels];
};
device_state s_devices[kEnergyMaxBlocks][kEnergyMaxDevices];

const pm_energy_config* energy_cfg() { return pm_config.energy; }

const pm_energy_block* block_at(uint32_t b) {
    const pm_energy_config* cfg = energy_cfg();
    if (!cfg || !cfg->blocks || b >= cfg->block_count || b >= kEnergyMaxBlocks) return nullptr;
    return &cfg->blocks[b];
}

uint64_t key_of(const char* text) { return ZIV_ioreport_name_code(text); }

void precompute(const pm_energy_device& d, device_state& s) {
    for (uint32_t j = 0; j < d.levels && j < kEnergyMaxLevels; ++j) {
        double f = d.freq_mhz[j];
        s.active[j] = f * f * d.c / 722500.0;
        s.idle[j] = double(d.m) * f * f * d.w[j] / 1000000000.0;
    }
}

void integrate(const pm_energy_block& b, const pm_energy_device& d, device_state& s, uint64_t now) {
    if (!s.last) {
        s.last = s.start = now;
        return;
    }
    if (d.state_reg != kEnergyNoRegister) {
        uint32_t state = pm_perf_read32(b.regs, d.state_reg) & 3;
        s.time[state > 2 ? 2 : state] += now > s.last ? now - s.last : 0;
    } else {
        s.time[1] = pm_perf_read64(b.regs, d.stamp_regs[0]);
        s.time[2] = pm_perf_read64(b.regs, d.stamp_regs[1]);
        uint64_t span = now - s.start, busy = s.time[1] + s.time[2];
        s.time[0] = span > busy ? span - busy : 0;
    }
    s.last = now;
}

uint64_t device_energy(const pm_energy_block& b, const pm_energy_device& d, device_state& s) {
    uint32_t level = d.level_reg != kEnergyNoRegister ? pm_perf_read32(b.regs, d.level_reg) : 0;
    if (level >= d.levels) level = d.levels ? d.levels - 1 : 0;
    const double terms[3] = {0.0, s.idle[level], s.active[level]};
    double energy = 0;
    for (uint32_t st = 0; st < 3; ++st) {
        uint64_t excluded = d.excluded[st] / 24;
        if (s.time[st] > excluded) energy += double(s.time[st] - excluded) * terms[st];
    }
    uint64_t events = 0;
    for (uint32_t e = 0; e < 2; ++e)
        if (d.event_regs[e] != kEnergyNoRegister) events += pm_perf_read64(b.regs, d.event_regs[e]) * d.event_terms[e];
    return uint64_t(energy) + events / 8;
}

uint64_t now_ticks() { return ZIV_tracekit_get_ticks(); }

uint64_t counter_value(void* context) {
    return pm_ehub_channel_energy(uint32_t(reinterpret_cast<uintptr_t>(context))) / kReportDivisor;
}
uint64_t block_value(void* context) {
    return pm_energy_block_energy(uint32_t(reinterpret_cast<uintptr_t>(context)), now_ticks()) / kReportDivisor;
}
uint64_t device_value(void* context) {
    uint32_t packed = uint32_t(reinterpret_cast<uintptr_t>(context));
    return pm_energy_device_energy(packed >> 8, packed & 0xFF, now_ticks()) / kReportDivisor;
}

void add_simple(const char* key, const char* channel, ziv_ioreport_simple_fn fn, uintptr_t context) {
    _ziv_ioreport_group g{key_of(key), kGroupName, channel, 0, 0, 1, 0};
    ZIV_ioreport_add_simple(&g, fn, reinterpret_cast<void*>(context));
}

}  // namespace

uint64_t pm_ehub_channel_energy(uint32_t c) {
    if (!pm_ehub.page || c >= pm_ehub.channel_count) return 0;
    const pm_ehub_channel& ch = pm_ehub.channels[c];
    const pm_ehub_node* n = pm_ehub_cfg()->nodes[ch.node];
    if (!n || n->computed || !n->counter) return pm_ehub_page_read64(kEhubEnergy + 8 * c);
    uint64_t raw = pm_perf_read64(n->counter, n->counter_offset + 8 * ch.instance);
    return pm_perf_scale(raw, int32_t(n->scale));
}

uint64_t pm_energy_device_energy(uint32_t b, uint32_t i, uint64_t now) {
    const pm_energy_block* block = block_at(b);
    if (!block || !block->regs || i >= block->device_count || i >= kEnergyMaxDevices) return 0;
    uint32_t irq = ZIV_disable_interrupts();
    device_state& s = s_devices[b][i];
    integrate(*block, block->devices[i], s, now);
    uint64_t e = device_energy(*block, block->devices[i], s);
    ZIV_restore_interrupts(irq);
    return e;
}

uint64_t pm_energy_block_energy(uint32_t b, uint64_t now) {
    const pm_energy_block* block = block_at(b);
    uint64_t sum = 0;
    for (uint32_t i = 0; block && i < block->device_count && i < kEnergyMaxDevices; ++i)
        sum += pm_energy_device_energy(b, i, now);
    return sum;
}

void pm_ehub_counter_groups_init() {
    for (uint32_t c = 0; c < pm_ehub.channel_count; ++c) {
        char key[9];
        snprintf(key, sizeof key, "ECNTER%02u", c % 100);  // channels stay below 64: two digits
        add_simple(key, reinterpret_cast<const char*>(pm_ehub.page + kEhubNames + kEhubNameBytes * c), counter_value,
                   c);
    }
}

void pm_energy_groups_init() {
    const pm_energy_config* cfg = energy_cfg();
    if (!cfg) return;
    for (uint32_t b = 0; b < cfg->block_count && b < kEnergyMaxBlocks; ++b) {
        const pm_energy_block& block = cfg->blocks[b];
        if (block.regs) pm_perf_op(&block.regs->dev, PM_OP_INIT, 0, nullptr);
        char key[9];
        for (uint32_t i = 0; i < block.device_count && i < kEnergyMaxDevices; ++i) {
            precompute(block.devices[i], s_devices[b][i]);
            if (!zura_patch.pnrb || i > 9) continue;
            snprintf(key, sizeof key, "DEVNRG%u%u", b, i);
            add_simple(key, block.devices[i].name, device_value, (b << 8) | i);
        }
        snprintf(key, sizeof key, "BLOCK%u", b);
        add_simple(key, block.name, block_value, b);
    }
}
