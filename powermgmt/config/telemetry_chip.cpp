// The chip's telemetry rows, rails, power monitor and battery stream.
// Row 0 reads the SoC's supplies, row 1 the battery gauge; readings come in
// mV, mA and mW (scaled to micro-units by the slopes), the gauge's in 16.16.
#include "powermgmt/config/telemetry_chip.h"

#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// EHUB node indexes of the chip's node table.
enum : uint8_t { kBat = 0, kPsu = 1, kBuck = 2, kSoc = 4, kDram = 5, kEcpu = 6, kPcpu = 7, kGpu = 12 };

const pm_channel_record kRow0[pmu_chip::kRowChannels[0]] = {
    {8, 0, kPmNoEhubNode, 0, {}, "SOC_V", 1000, 0},
    {9, 0, kSoc, 0, {}, "SOC_I", 1000, 0},
    {10, 0, kPmNoEhubNode, 0, {}, "SOC_E", 1000, 0},
    {6, 1, kDram, 0, {}, "DRAM_P", 1000, 0},
    {7, 2, kEcpu, 0, {}, "ECPU_P", 1000, 0},
    {7, 3, kPcpu, 0, {}, "PCPU_P", 1000, 0},
    {9, 4, kGpu, 0, {}, "GPU_I", 1000, 0},  // no voltage channel: the rail's
    {11, 0, kPmNoEhubNode, 0, {}, "SYS_V", 1000, 0},
    {12, 0, kPsu, 0, {}, "SYS_I", 1000, 0},
    {0, 0, kPmNoEhubNode, 0, {}, "PMU_TEMP", 1, 0},
    {12, 1, kBuck, 0, {}, "BUCK_I", 1000, 0},  // by the rail's nominal voltage
};

const pm_channel_record kRow1[pmu_chip::kRowChannels[1]] = {
    {15, 0, kPmNoEhubNode, 0, {}, "BAT_P", 1, 0},    {17, 1, kPmNoEhubNode, 0, {}, "BAT_V", 1, 0},
    {17, 2, kPmNoEhubNode, 0, {}, "BAT_I", 1, 0},    {14, 0, kPmNoEhubNode, 0, {}, "BAT_RAW0", 1, 0},
    {14, 1, kPmNoEhubNode, 0, {}, "BAT_RAW1", 1, 0}, {16, 3, kPmNoEhubNode, 0, {}, "ADP_P", 1, 0},
};

pm_pmu_driver g_pmu = {
    {{pm_pmu_methods, {pmu_chip::kWindowBase, pmu_chip::kWindowBytes, 0}}, 0, nullptr, 0, 0, {}, {}, 0}, nullptr};

pm_telemetry_config g_telemetry = {
    2,
    {
        {pmu_chip::kRowChannels[0], kRow0, &g_pmu.base.dev, 1000},
        {pmu_chip::kRowChannels[1], kRow1, &g_pmu.base.dev, 5000},
    },
    {
        {pmu_chip::kRegRailCode + 0, pmu_chip::kRailBaseMv, 0},
        {pmu_chip::kRegRailCode + 1, pmu_chip::kRailBaseMv, 0},
        {pmu_chip::kRegRailCode + 2, pmu_chip::kRailBaseMv, 0},
        {pmu_chip::kRegRailCode + 3, pmu_chip::kRailBaseMv, 0},
        {pmu_chip::kRegRailCode + 4, pmu_chip::kRailBaseMv, 0},
        {pmu_chip::kRegRailCode + 5, pmu_chip::kRailBaseMv, 0},
        {0, 0, 1800},
        {0, 0, 1200},
        {0, 0, 3300},
        {0, 0, 5000},
        {0, 0, 750},
        {0, 0, 900},
    },
    {800, 1100, 750, 900, 850, 1000, 1800, 1200, 3300, 5000, 750, 900},
};

// Peak: tau 10 ms, 8 W, kp 0.5, ki 4; sustained: tau 1 s, 5 W, kp 0.25, ki 1.
pm_pmon_config g_pmon = {
    0, 0x1, 0x2, 1000, 1, nullptr, {{655, 8 << 16, 0x8000, 4 << 16}, {1 << 16, 5 << 16, 0x4000, 1 << 16}},
};

pm_battery_config g_battery = {{0, 1, 2}, {3, 4}};

}  // namespace

void pm_chip_fill_telemetry(pm_config_t& config) {
    g_pmu.spmi = config.spmi;  // the platform's devices are filled first
    config.telemetry = &g_telemetry;
    config.pmon = &g_pmon;
    config.battery = &g_battery;
}
