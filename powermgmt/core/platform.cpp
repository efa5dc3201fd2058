// The platform start: patch values, the power manager and the secondary
// controller, ktr, the image's interrupt, the endpoint's hook and action,
// the kernel's power machinery, then the wait for the host's services.
#include "kernel/dev/intc.h"
#include "kernel/power/dev_pmgr.h"
#include "kernel/time/time_devices.h"
#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/sampler/sampler.h"
#include "ziv/interrupts.h"
#include "ziv/ktr.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace cc = core_chip;

namespace {

constexpr uint64_t kWrapperWindowBytes = 0x80000;
constexpr uint64_t kSamplerWindow = 0x200000000ull;
constexpr uint32_t kMainPriority = 15;
constexpr uint32_t kPowerThreadPriority = 63;
constexpr uint32_t kGatedState = 2;
constexpr uint32_t kKtrTimeType = 1;
constexpr uint32_t kKtrDefaultMaximum = 0x8000;  // without a configured one
constexpr uint32_t kWrapperLineId = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, cc::kWrapperLine);

void adopted_entry(void*) {}

void start_platform_device() {
    uint64_t cpu = ziv_patch_read(_ziv_patch_ZIV_cpu_physical_address);
    uint64_t wrapper = ziv_patch_read(_ziv_patch_ZIV_cpu_wrapper_physical_address);
    if (wrapper) ZIV_dev_configure_mmio(ZIV_dev_platform, wrapper, kWrapperWindowBytes);
    if (cpu) ZIV_platform.core_physical_address = cpu;
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    // The reset masks every line the platform start set up, the timer's
    // among them: the timer's device takes its lines back, or no timer of
    // the image would fire again.
    ZIV_DEVICE_CONTROL(ZIV_dev_wrapper_icu, ZIV_INTC_OP_RESET, ~0ull, nullptr);
    ZIV_DEVICE_CONTROL(ZIV_dev_armv8_decrementer, ZIV_DEV_START, 0, nullptr);
}

void map_sampler_window() {
    const uint64_t* len = pm_config.sampler_window_length;
    uint64_t bytes = len[1] ? len[1] : len[0] ? len[0] : cc::kSamplerWindowDefault;
    if (uint64_t base = _ziv_vm_map_region(kSamplerWindow, bytes)) pm_sampler_set_window(base, bytes);
}

uint32_t ktr_capacity() {
    uint32_t max = pm_config.ktr_max_capacity ? pm_config.ktr_max_capacity : kKtrDefaultMaximum;
    return zura_patch.tcap >= max || zura_patch.smpl ? max : zura_patch.tcap;
}

void start_endpoint() {
    ZIV_eventsource_init(&zura_endpoint_source, pm_endpoint_action, nullptr);
    if (_ziv_workloop* loop = zura_endpoint_workloop()) ZIV_workloop_add(loop, &zura_endpoint_source);
    ZIV_mbi_endpoint_attach(kZuraEndpoint, pm_endpoint_hook, &zura_endpoint_source);
}

void set_gated_domain() {
    _ziv_device* pm = pm_config.power_manager;
    if (pm && ZIV_dev_is_mapped(pm))
        ZIV_DEVICE_METHOD(pm, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t)(pm, cc::kGatedDomain, kGatedState);
}

}  // namespace

_ziv_eventsource zura_endpoint_source;

_ziv_workloop* zura_endpoint_workloop() { return ZIV_mbi_endpoint_workloop(); }

void zura_platform_init() {
    start_platform_device();
    zura_patch_copy();
    if (zura_patch.smpl) map_sampler_window();
    zura_power_domain_hook();
    zura_start_device(pm_config.power_manager);
    zura_start_device(pm_config.intc);
    _ziv_scheduler_init();
    ZIV_enable_all_interrupts();
    ZIV_ktr_init(ktr_capacity(), ZIV_dev_ktr_mbi);
    ZIV_ktr_set_time_type(kKtrTimeType);
    zura_irq_unmask();
    ZIV_interrupt_attach(kWrapperLineId, zura_irq_dispatch, nullptr);
    ZIV_interrupt_enable(kWrapperLineId);
    start_endpoint();
    ZIV_power_register_callback_at(ZIV_POWER_POSITION_HEAD, pm_power_callback, nullptr);
    set_gated_domain();
    ZIV_power_enable(false);
    if (_ziv_power_state.thread) _ziv_thread_set_priority(_ziv_power_state.thread, kPowerThreadPriority);
    ZIV_thread_create("main", adopted_entry, nullptr, nullptr, 0, kMainPriority);
    ZIV_mgmt_wait_for_services();
    if (pm_config.ehub) pm_ehub_platform_init();
}

void zura_irq_unmask() {
    if (_ziv_device* pm = pm_config.power_manager; pm && ZIV_dev_is_mapped(pm)) {
        uint64_t enable = pm->rdi.base + cc::kPmgrIrqEnable;
        ZIV_reg_write32(enable, ZIV_reg_read32(enable) | (1u << cc::kImageDomainBit));
    }
    _ziv_device* wake = pm_config.platform_devices[1];
    if (!wake || !ZIV_dev_is_mapped(wake)) return;
    uint64_t base = wake->rdi.base - cc::kWakeWindow;
    ZIV_reg_write32(base + cc::kWakeFirst, ZIV_reg_read32(base + cc::kWakeFirst) | cc::kWakeLineBit);
    ZIV_reg_write32(base + cc::kWakeSecond, ZIV_reg_read32(base + cc::kWakeSecond) | cc::kWakeLineBit);
    ZIV_reg_write32(base + cc::kWakeControl, cc::kWakeControlOn);
}

void zura_doorbell_clear(uint32_t index) {
    _ziv_device* d = pm_config.platform_devices[0];
    if (index >= cc::kDoorbells || !d || !ZIV_dev_is_mapped(d)) return;
    ZIV_reg_write32(d->rdi.base + cc::doorbell_page(index) + cc::kDoorbellClear, cc::doorbell_bit(index));
}
