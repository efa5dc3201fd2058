// The core's devices: the power manager with Zura's domains, the secondary
// interrupt controller, the doorbell block and the wrapper's wake registers
// (the two platform devices), and the auxiliary output's four channels,
// whose bases come from the host's base table.
#include "kernel/dev/intc.h"
#include "kernel/power/dev_pmgr.h"
#include "ziv/spmi.h"
#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"

extern "C" const ziv_method_t ZIV_dev_pmgr_dispatch[ZIV_PMGR_SLOTS];

namespace cc = core_chip;

namespace {

constexpr uint64_t A = ZIV_PMGR_ABSENT;
constexpr ziv_pmgr_domain pd(uint32_t id) { return {id, A, cc::domain_power_offset(id), A}; }

constexpr ziv_pmgr_domain kDomains[] = {
    pd(77), pd(78), pd(79), pd(80), pd(81), pd(82), pd(83), pd(84), pd(cc::kGatedDomain), {0, A, A, A},
};

ziv_status_t window_control(_ziv_device* d, uint32_t op, uint64_t argument, void* out) {
    if (op == ZIV_DEV_GET_METHOD) return ZIV_device_get_method(d, 1, argument, out);
    return ZIV_ST_OK;
}
extern const ziv_method_t kWindowMethods[1] = {ZIV_METHOD(window_control)};

constexpr uint64_t host_base(uint32_t index, uint64_t fallback) {
    return (1ull << 63) | (uint64_t(index) << 56) | fallback;
}
constexpr _ziv_device aux(uint32_t channel) {
    return {kWindowMethods,
            {host_base(cc::kAuxBaseIndex + channel, cc::kAuxBase + channel * cc::kAuxChannelStride),
             cc::kAuxChannelStride, 0}};
}

// The SPMI block: its controller programs the bus once, the master (queue
// 1, polled) carries the PMU telemetry's and the sampler's reads.
constexpr uint32_t kSpmiArbs[] = {1};
constexpr ziv_spmi_slave_cfg kSpmiSlaves[] = {{0, 15, 0, 0}};
constexpr uint32_t kSpmiQueue = 1;
constexpr uint64_t kSpmiTimeoutTicks = 24000;  // 1 ms
constexpr uint64_t kSpmiWindowBytes = 0x4000;

_ziv_pmgr g_pmgr;
ZIV_dev_spmi g_spmi;
ZIV_dev_spmi_controller g_spmi_controller;
_ziv_device g_doorbells, g_wake;
_ziv_device g_aux[cc::kAuxChannels];

}  // namespace

_ziv_device* zura_spmi_controller() { return &g_spmi_controller.base; }

void pm_chip_fill_core(pm_config_t& config) {
    g_pmgr = {{ZIV_dev_pmgr_dispatch, {cc::kPmgrBase, cc::kPmgrBytes, 0}}, kDomains};
    g_doorbells = {kWindowMethods, {cc::kDoorbellBase, cc::kDoorbellBytes, 0}};
    uint64_t wrapper = ziv_patch_read(_ziv_patch_ZIV_cpu_wrapper_physical_address);
    g_wake = {kWindowMethods,
              {(wrapper ? wrapper : cc::kWrapperDefaultBase) + cc::kWakeWindow, cc::kWakeWindowBytes, 0}};
    for (uint32_t c = 0; c < cc::kAuxChannels; ++c) {
        g_aux[c] = aux(c);
        config.aux_out[c] = &g_aux[c];
    }
    g_spmi = ZIV_dev_spmi{};
    g_spmi.base = {ZIV_dev_spmi_dispatch, {cc::kSpmiBase, kSpmiWindowBytes, 0}};
    g_spmi.intc2 = zura_sintc_device;
    g_spmi.interrupt = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, cc::kSpmiLine);
    g_spmi.queue = kSpmiQueue;
    g_spmi.no_interrupt_waits = 1;
    g_spmi.timeout_ticks = kSpmiTimeoutTicks;
    g_spmi_controller = {{ZIV_dev_spmi_controller_v2_dispatch, {cc::kSpmiBase, kSpmiWindowBytes, 0}},
                         kSpmiArbs,
                         1,
                         nullptr,
                         0,
                         nullptr,
                         0,
                         kSpmiSlaves,
                         1};
    config.spmi = &g_spmi.base;
    config.power_manager = &g_pmgr.base;
    config.intc = zura_sintc_device;
    config.platform_devices[0] = &g_doorbells;
    config.platform_devices[1] = &g_wake;
    config.has_device_map = 1;
    config.ktr_max_capacity = cc::kKtrMaxCapacity;
    config.sampler_window_length[0] = cc::kSamplerWindowDefault;
}
