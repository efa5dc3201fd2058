// Shared by the EHUB tests: the report host, the chip's counter blocks and
// EHUB block mapped, and helpers that bring the EHUB up as the PM
// initialisation does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "powermgmt/config/names.h"
#include "powermgmt/config/perf_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/ehub/ehub_internal.h"
#include "powermgmt/hist/tests/report_host.h"
#include "sim/devices/zura/ehub_block.h"
#include "sim/devices/zura/perf_counter_block.h"

namespace zperf_test {

inline uint8_t g_page[kEhubPageBytes];  // the EHUB page as the body last copied it

inline void ehub_up(bool anrg = false) {
    zura_patch.anrg = anrg;
    pm_ehub_platform_init();
    pm_ehub_start();
}
inline void copy_page() { memcpy(g_page, pm_ehub.page, kEhubPageBytes); }

inline uint64_t page64(uint32_t offset) {
    uint64_t v;
    memcpy(&v, g_page + offset, 8);
    return v;
}
inline uint32_t page32(uint32_t offset) {
    uint32_t v;
    memcpy(&v, g_page + offset, 4);
    return v;
}
inline std::string page_name(uint32_t c) {
    return std::string(reinterpret_cast<const char*>(g_page + kEhubNames + kEhubNameBytes * c));
}

// The node named `name` in the chip's node names; kEhubNodeSlots when none.
inline uint32_t chip_node(const char* name) {
    for (uint32_t n = 0; n < kPmNodeCount; ++n)
        if (!strcmp(pm_rail_node_names[kPmNameNodes + n], name)) return n;
    return kEhubNodeSlots;
}

// The channels the chip's EHUB table gives: in node order, a node's
// instances in bit order. Channel of a node's instance (kEhubNoChannel when
// the table has no such node or instance), and their count.
inline uint32_t chip_channels(uint32_t node = kEhubNodeSlots, uint32_t instance = 0) {
    pm_config_t cfg{};
    pm_chip_fill_perf(cfg);
    uint32_t c = 0;
    for (uint32_t n = 0; n < kEhubNodeSlots; ++n) {
        uint32_t mask = cfg.ehub->nodes[n] ? cfg.ehub->nodes[n]->instance_mask : 0;
        if (n == node)
            return instance < 32 && (mask >> instance & 1) ? c + __builtin_popcount(mask & ((1u << instance) - 1))
                                                           : kEhubNoChannel;
        c += __builtin_popcount(mask);
    }
    return node == kEhubNodeSlots ? c : kEhubNoChannel;
}
inline uint32_t chip_channel(const char* name, uint32_t instance = 0) {
    uint32_t node = chip_node(name);
    return node < kEhubNodeSlots ? chip_channels(node, instance) : kEhubNoChannel;
}

inline const uint32_t kChBat = chip_channel("BAT"), kChPsu = chip_channel("PSU"), kChSoc = chip_channel("SOC");
inline const uint32_t kChDram = chip_channel("DRAM"), kChEcpu = chip_channel("ECPU"), kChPcpu = chip_channel("PCPU");
inline const uint32_t kChEcore0 = chip_channel("ECORE"), kChPcore0 = chip_channel("PCORE");
inline const uint32_t kChGpu = chip_channel("GPU"), kChVekt = chip_channel("VEKT"), kChIsp = chip_channel("ISP");
inline const uint32_t kChVdec = chip_channel("VDEC"), kChMsr = chip_channel("MSR"), kChDcs = chip_channel("DCS");
inline const uint32_t kChGpuSram = chip_channel("GPU SRAM"), kChannels = chip_channels();

class EhubFixture : public ReportFixture {
protected:
    EhubFixture() : counters(h.soc().clock(), kPerfBlockBytes), ehub(h.soc().clock()) {
        counters.attach(h.soc().bus(), kPerfBlockBase);
        ehub.attach(h.soc().bus(), kEhubBlockBase);
        memset(g_page, 0, sizeof g_page);
    }
    // Bodies start from the chip's tables whatever the image's initialiser
    // filled.
    void run(std::function<void()> body, uint64_t us = 0) {
        ReportFixture::run(
            [body] {
                pm_chip_fill_perf(pm_config);
                body();
            },
            us);
    }

    sim::PerfCounterBlock counters;
    sim::EhubBlock ehub;
};

}  // namespace zperf_test
