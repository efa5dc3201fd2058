// Power domains: the start-up's hook, the domain-change callback of chip
// revisions 0 and 1, and the core's power-state callback.
#include "kernel/dev/intc.h"
#include "kernel/power/dev_pmgr.h"
#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "ziv/interrupts.h"
#include "ziv/power.h"

namespace cc = core_chip;

uint32_t zura_domain_bit;
_ziv_device* zura_telemetry_device;

namespace {

constexpr uint32_t kOn = 2, kLow = 1;
constexpr uint32_t kUp = 1, kDown = 0;
constexpr uint32_t kImageDomains = 1, kPowerDownLevel = 1;
constexpr uint32_t kWrapperLineId = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, cc::kWrapperLine);

_ziv_device* pmgr() {
    _ziv_device* pm = pm_config.power_manager;
    return pm && ZIV_dev_is_mapped(pm) ? pm : nullptr;
}

void set_state(uint32_t domain, uint32_t state) {
    if (_ziv_device* pm = pmgr()) ZIV_DEVICE_METHOD(pm, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t)(pm, domain, state);
}

// A bounded poll: a domain that never reports its state does not hold the core.
void set_and_poll(uint32_t domain, uint32_t state) {
    _ziv_device* pm = pmgr();
    if (!pm) return;
    if (ZIV_DEVICE_METHOD(pm, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t)(pm, domain, state) != ZIV_ST_OK) return;
    auto get = ZIV_DEVICE_METHOD(pm, ZIV_PMGR_GET_POWER_STATE, ziv_pmgr_get_t);
    for (uint32_t i = 0; i < cc::kDomainPollLimit; ++i) {
        uint32_t now = 0;
        if (get(pm, domain, &now) != ZIV_ST_OK || now == state) return;
    }
}

constexpr uint32_t kRev0Rest[] = {81, 83};
constexpr uint32_t kRev0Down[] = {79, 81, 83};
constexpr uint32_t kRev1Rest[] = {79, 80, 81, 82, 83, 84};
constexpr uint32_t kRev1Down[] = {78, 79, 80, 81, 82, 83, 84};

void domains_up(uint32_t revision) {
    set_and_poll(77, kOn);
    if (revision == 0) {
        set_state(79, kOn);
        for (uint32_t d : kRev0Rest) set_and_poll(d, kOn);
    } else {
        set_state(78, kOn);
        for (uint32_t d : kRev1Rest) set_and_poll(d, kOn);
    }
}

void domains_down(uint32_t revision) {
    set_and_poll(77, kLow);
    if (revision == 0) {
        for (uint32_t d : kRev0Down) set_and_poll(d, kLow);
    } else {
        for (uint32_t d : kRev1Down) set_and_poll(d, kLow);
    }
}

}  // namespace

void zura_power_domain_hook() {
    zura_domain_bit = 1u << cc::kImageDomainBit;
    zura_start_device(pm_config.power_manager);
    zura_start_device(pm_config.platform_devices[0]);
    zura_start_device(pm_config.platform_devices[1]);
    pm_config.domain_callback = zura_domain_change;
}

void zura_domain_change(uint32_t kind, uint32_t direction, uint32_t level, uint32_t pending) {
    if (kind != 1 || level != 1 || pending) return;
    uint32_t revision = zura_patch.socr;
    if (revision > 1) return;
    if (direction == kUp) domains_up(revision);
    if (direction == kDown) domains_down(revision);
}

// The image's blocks lose their domains only where the core powers down
// (the idle sleep keeps timers and rows running): the domain callback gets
// (kind 1: the image's domains, direction, level 1, nothing pending), down
// after the devices hibernated, up before they resume.
namespace {
void change_domains(uint32_t direction) {
    if (pm_domain_callback_t callback = pm_config.domain_callback)
        callback(kImageDomains, direction, kPowerDownLevel, 0);
}
}  // namespace

void pm_power_callback(void*, uint32_t old_state, uint32_t new_state) {
    _ziv_device* dev = zura_telemetry_device;
    if (zura_going_down(old_state, new_state)) {
        ZIV_interrupt_disable(kWrapperLineId);
        if (dev) ZIV_DEVICE_CONTROL(dev, ZIV_DEV_HIBERNATE, 0, nullptr);
        change_domains(kDown);
    } else if (zura_coming_up(old_state, new_state)) {
        change_domains(kUp);
        zura_irq_unmask();
        if (dev) ZIV_DEVICE_CONTROL(dev, ZIV_DEV_RESUME, 0, nullptr);
        ZIV_interrupt_enable(kWrapperLineId);
    }
}
