// Shared by the EHUB tests: the report host, the chip's counter blocks and
// EHUB block mapped, and helpers that bring the EHUB up as the PM
// initialisation does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

// The chip's channels, in node and instance order.
enum Channel : uint32_t {
    kChBat, kChPsu, kChSoc, kChDram, kChEcpu, kChPcpu, kChEcore0, kChPcore0 = kChEcore0 + 4,
    kChGpu = kChPcore0 + 4, kChVekt, kChIsp, kChDcs, kChGpuSram, kChannels
};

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
