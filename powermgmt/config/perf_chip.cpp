// The chip's perf drivers, the histogram limit and the EHUB, DRAM and
// energy-block tables.
#include "powermgmt/perf/chip_drivers.h"

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/ehub/ehub_config.h"

namespace {

constexpr uint64_t at(uint32_t offset) { return kPerfBlockBase + offset; }

constexpr pm_perf_driver core_block(uint32_t offset) {
    return pm_perf_driver{{pm_perf_plain_methods, {at(offset), kPerfClusterStride, 0}}, 0, nullptr, 0, 0, {}, {}, 0};
}

pm_perf_driver s_cores[8] = {
    core_block(kPerfCluster + 0 * kPerfClusterStride), core_block(kPerfCluster + 1 * kPerfClusterStride),
    core_block(kPerfCluster + 2 * kPerfClusterStride), core_block(kPerfCluster + 3 * kPerfClusterStride),
    core_block(kPerfCluster + 4 * kPerfClusterStride), core_block(kPerfCluster + 5 * kPerfClusterStride),
    core_block(kPerfCluster + 6 * kPerfClusterStride), core_block(kPerfCluster + 7 * kPerfClusterStride),
};

}  // namespace

pm_perf_driver pm_perf_soc_energy{
    {pm_perf_scaled_methods, {at(kPerfSocEnergy), 0x1000, 0}}, 0, nullptr, 0, 1000, {kPerfSocEnergyReg}, {}, 0};

pm_perf_summing pm_perf_gpu_counters{{{pm_perf_summing_methods, {at(kPerfGpuCounters), 0x1000, 0}},
                                      0,
                                      nullptr,
                                      0,
                                      0,
                                      {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14},
                                      {},
                                      0},
                                     kPerfGpuCores,
                                     kPerfGpuStride};

// Core counters 0x00 (cycles), 0x04 (instructions, in units of 4), 0x08 (stalls).
pm_perf_aggregating pm_perf_ecpu_cluster{
    {{pm_perf_aggregating_methods, {at(kPerfCluster), kPerfClusterStride, 0}},
     0,
     nullptr,
     0,
     0,
     {0x00, 0x04, 0x08},
     {&s_cores[0], &s_cores[1], &s_cores[2], &s_cores[3]},
     kPerfClusterCores},
    {&s_cores[0], &s_cores[1], &s_cores[2], &s_cores[3], &s_cores[4], &s_cores[5], &s_cores[6], &s_cores[7]},
    8,
    {0, 2, 0},
    0};

pm_perf_accumulating pm_perf_vekt_energy{
    {{pm_perf_accumulating_methods, {at(kPerfAccum), 0x1000, 0}}, 0, nullptr, 0, -1, {}, {}, 0},
    {{0x00, 0, 0, 0}, {0x10, 1, 0, 0}}};

pm_perf_offset_table pm_perf_fabric_bank{
    {{pm_perf_offset_table_methods, {at(kPerfBank), 0x1000, 0}},
     0,
     nullptr,
     0,
     0,
     {0 * kPerfBankStride, 1 * kPerfBankStride, 2 * kPerfBankStride, 3 * kPerfBankStride, 4 * kPerfBankStride,
      5 * kPerfBankStride},
     {},
     0},
    {kPerfBankRegs, kPerfBankRegs, kPerfBankRegs, kPerfBankRegs, kPerfBankRegs, kPerfBankRegs}};

pm_perf_mcc pm_perf_dcs_clock{
    {{pm_perf_mcc_methods, {at(kPerfMcc), 0x1000, 0}},
     0,
     nullptr,
     0,
     0,
     {kMccRateTable[0], kMccRateTable[1], kMccRateTable[2], kMccControl, kMccLatency[0], kMccLatency[1]},
     {},
     0},
    0,
    {}};

pm_perf_driver pm_perf_dram_rows{{pm_perf_plain_methods, {at(kDramRows), 0x1000, 0}}, 0, nullptr, 0, 0, {}, {}, 0};

pm_perf_driver pm_perf_ehub_counters{
    {pm_perf_plain_methods, {kEhubBlockBase, kEhubBlockBytes, 0}}, 0, nullptr, 0, 0, {}, {}, 0};

pm_perf_driver pm_perf_energy_regs[2] = {
    {{pm_perf_plain_methods, {at(kEnergyBlocks), kEnergyBlockStride, 0}}, 0, nullptr, 0, 0, {}, {}, 0},
    {{pm_perf_plain_methods, {at(kEnergyBlocks + kEnergyBlockStride), kEnergyBlockStride, 0}},
     0,
     nullptr,
     0,
     0,
     {},
     {},
     0},
};

// EHUB power histograms (mW), groups 100 and up.
pm_hist pm_hist_power_soc{"SOC", "mW", pm_hist_desc_make(100, 20, 1, 3)};
pm_hist pm_hist_power_gpu{"GPU", "mW", pm_hist_desc_make(101, 20, 1, 3)};
pm_hist pm_hist_power_dram{"DRAM", "mW", pm_hist_desc_make(102, 20, 25, 1)};
pm_hist pm_hist_power_dcs{"DCS", "mW", pm_hist_desc_make(103, 20, 25, 1)};

namespace {

// Nodes the host switches count only while their bit in the block is set.
void ehub_node_enable(uint32_t on, uint32_t node, uint32_t) {
    uint32_t v = pm_perf_read32(&pm_perf_ehub_counters, kEhubEnableReg);
    v = on ? v | (1u << node) : v & ~(1u << node);
    pm_perf_write32(&pm_perf_ehub_counters, kEhubEnableReg, v);
}

constexpr pm_ehub_node computed(uint32_t mask, bool host = false, pm_ehub_enable_fn enable = nullptr) {
    return pm_ehub_node{mask, 1, uint8_t(host ? 1 : 0), 1000, nullptr, 0, 0, 0, {}, enable};
}
constexpr pm_ehub_node counted(uint32_t counter, uint32_t selector, pm_ehub_enable_fn enable = nullptr) {
    return pm_ehub_node{
        1, 0, 0, 0, &pm_perf_ehub_counters, kEhubCounters + 8 * counter, selector, 1000, {0, 48, 0, 0}, enable};
}

const pm_ehub_node kBat = computed(1, true), kPsu = computed(1, true), kSoc = counted(0, 0x10000);
const pm_ehub_node kDram = computed(1), kCpu = computed(1), kCores = computed(0xF);
const pm_ehub_node kGpu = computed(1, false, ehub_node_enable), kVekt = computed(1, false, ehub_node_enable);
const pm_ehub_node kIsp = computed(1, false, ehub_node_enable), kDcs = computed(1);
const pm_ehub_node kVdec = computed(1), kMsr = computed(1);  // their agents' sampled energy
const pm_ehub_node kGpuSram = counted(1, 0x10001, ehub_node_enable);

const pm_ehub_hist kEhubHists[] = {
    {&pm_hist_power_soc, 4, 0, 0},
    {&pm_hist_power_dram, 5, 0, 0},
    {&pm_hist_power_gpu, 12, 0, 0},
    {&pm_hist_power_dcs, 18, 0, 0},
};

pm_ehub_config s_ehub{
    {&kBat,   &kPsu,   nullptr, nullptr, &kSoc, &kDram,  &kCpu,  &kCpu, &kCores, &kCores,
     nullptr, nullptr, &kGpu,   &kVekt,  &kIsp, nullptr, &kVdec, &kMsr, &kDcs,   &kGpuSram},
    kEhubHists,
    sizeof(kEhubHists) / sizeof(kEhubHists[0]),
    1,
    kEhubDoorbellIndex,
    0,
    kMailboxDoorbellBase,
    kEhubDoorbellLine,
    kDramBase,
    kDramBytes,
    &pm_perf_ehub_counters,
};

pm_dram_config s_dram{&pm_perf_dram_rows, 6000, 4000, 1, &pm_hist_dcs_rd, &pm_hist_dcs_wr, {800, 1600, 2133}};

constexpr uint32_t N = kEnergyNoRegister;
const pm_energy_device kRestDevices[] = {
    {"SMX",
     energy_state_reg(0),
     {N, N},
     energy_level_reg(0),
     {0, 240, 0},
     {energy_event_reg(0, 0), N},
     {12, 0},
     3,
     {400, 800, 1200},
     {20, 30, 45},
     3,
     2},
    {"IMX",
     energy_state_reg(1),
     {N, N},
     energy_level_reg(1),
     {0, 0, 0},
     {N, N},
     {0, 0},
     3,
     {400, 800, 1200},
     {20, 30, 45},
     2,
     2},
    {"RMX", energy_state_reg(2), {N, N}, N, {0, 0, 0}, {N, N}, {0, 0}, 1, {600}, {25}, 2, 1},
};
const pm_energy_device kMccDevices[] = {
    {"MMX",
     N,
     {energy_stamp_reg(0, 0), energy_stamp_reg(0, 1)},
     energy_level_reg(0),
     {0, 0, 0},
     {energy_event_reg(0, 0), energy_event_reg(0, 1)},
     {8, 16},
     3,
     {800, 1600, 2133},
     {10, 15, 20},
     4,
     2},
};
const pm_energy_block kBlocks[] = {
    {"SOC_REST", &pm_perf_energy_regs[0], kRestDevices, 3},
    {"MCC", &pm_perf_energy_regs[1], kMccDevices, 1},
};
pm_energy_config s_energy{kBlocks, 2};

}  // namespace

void pm_chip_fill_perf(pm_config_t& config) {
    config.hist_group_limit = kPmHistGroupLimit;
    config.ehub = &s_ehub;
    config.dram = &s_dram;
    config.energy = &s_energy;
}
