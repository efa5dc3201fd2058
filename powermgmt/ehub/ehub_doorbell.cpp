// The EHUB doorbell: the host rings it after changing its node mask in the
// page; the endpoint workloop then brings the enabled channels in line. Its
// line is an input of the secondary interrupt controller (pm_config.intc),
// masked while the action is pending.
#include "powermgmt/core/zura.h"
#include "powermgmt/ehub/ehub.h"
#include "powermgmt/ehub/ehub_internal.h"
#include "dev/intc.h"

namespace {

constexpr uint32_t kDefaultOffset = 0x1c000;

uint32_t doorbell_line() { return ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, pm_ehub_cfg()->doorbell_line & 0x3FF); }

void doorbell_interrupt(void*) { ZIV_eventsource_signal(&pm_ehub.doorbell); }

void line_enable(bool on) {
    _ziv_device* intc = pm_config.intc;
    if (intc) ZIV_DEVICE_METHOD(intc, ZIV_INTC_ENABLE, ziv_intc_enable_t)(intc, doorbell_line(), on ? 1 : 0);
}

}  // namespace

uint32_t pm_ehub_doorbell_action(void*) {
    if (!pm_ehub.live) return 0;
    ZIV_mc_invalidate_range(pm_ehub.page_cookie, kEhubHostMask, 8);
    uint64_t result = pm_ehub_apply_mask(pm_ehub_page_read64(kEhubHostMask));
    pm_ehub_page_write64(kEhubHostMask, result);
    pm_ehub_page_clean(kEhubHostMask, 8);
    const pm_ehub_config* cfg = pm_ehub_cfg();
    if (cfg && cfg->has_doorbell) {
        zura_doorbell_clear(cfg->doorbell_index);  // it holds until cleared
        line_enable(true);
    }
    return 0;
}

void pm_ehub_doorbell_attach(_ziv_workloop* workloop) {
    const pm_ehub_config* cfg = pm_ehub_cfg();
    if (!cfg || !cfg->has_doorbell || !workloop) return;
    ZIV_eventsource_init(&pm_ehub.doorbell, pm_ehub_doorbell_action, nullptr);
    ZIV_eventsource_set_enabled(&pm_ehub.doorbell, 1);
    ZIV_workloop_add(workloop, &pm_ehub.doorbell);
    _ziv_device* intc = pm_config.intc;
    if (!intc) return;
    ZIV_DEVICE_METHOD(intc, ZIV_INTC_ATTACH, ziv_intc_attach_t)(intc, doorbell_line(), doorbell_interrupt, nullptr);
    line_enable(true);
}

void pm_ehub_doorbell_setup(const pm_ehub_config* cfg) {
    if (!cfg->has_doorbell) return;
    uint64_t offset = cfg->doorbell_offset ? cfg->doorbell_offset : kDefaultOffset;
    uint64_t address = cfg->doorbell_base + ((uint64_t(cfg->doorbell_index) << 11) & ~0x3FFFull) + offset;
    pm_ehub_page_write64(kEhubDoorbellAddr, address);
    pm_ehub_page_write64(kEhubDoorbellBit, 1ull << (cfg->doorbell_index & 7));
    pm_ehub_doorbell_attach(zura_endpoint_workloop());
}
