// SPMI controller, version 2 ("dev_spmi_controller_v2"): at start the
// arbitration priorities of the "sw", "hw" and "bl" queues (each read back),
// the enabled slave addresses and their settings, the "hw" queues' enables
// and the controller enable.
#include "dev/dev_window.h"
#include "spmi/spmi_controller.h"

namespace {

constexpr uint64_t kGlobalConfig = 0x40, kSlaveSetting = 0x50, kControllerEnable = 0xA0;
constexpr uint64_t kTableStride = 0x100, kHwQueueEnable = 0x20C0;
constexpr uint32_t kGlobalLowBits = 15, kSlaveEnableShift = 16, kDefaultSetting = 24, kEnable = 1;

struct Table {
    const char* name;
    uint64_t base;
    const uint32_t* arbs;
    uint32_t count;
};

uint32_t read_reg(ZIV_dev_spmi_controller* ctl, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&ctl->base.rdi);
    return ZIV_reg_read32(ctl->base.rdi.base + offset);
}

void write_reg(ZIV_dev_spmi_controller* ctl, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&ctl->base.rdi);
    ZIV_reg_write32(ctl->base.rdi.base + offset, value);
}

void write_table(ZIV_dev_spmi_controller* ctl, const Table& t) {
    if (t.arbs == nullptr) return;
    for (uint32_t idx = 0; idx < t.count; ++idx) {
        const uint32_t* arbs = t.arbs;
        ZIV_ASSERT(arbs[idx] <= SPMI_MAX_PRIORITY_VALUE);
        uint64_t at = t.base + idx * kTableStride;
        write_reg(ctl, at, arbs[idx]);
        if (read_reg(ctl, at) != arbs[idx]) ZIV_abort("SPMI: !arb %s:%d", t.name, static_cast<int>(idx));
    }
}

void write_slaves(ZIV_dev_spmi_controller* ctl) {
    uint32_t global = kGlobalLowBits;
    uint32_t count = ctl->slaves != nullptr ? ctl->slave_count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ziv_spmi_slave_cfg* slave_cfg = &ctl->slaves[i];
        ZIV_ASSERT(slave_cfg->slave_addr <= MAX_RCS_ADDRESS);
        if (!slave_cfg->disabled) global |= 1u << (kSlaveEnableShift + slave_cfg->slave_addr);
    }
    write_reg(ctl, kGlobalConfig, global);
    for (uint32_t i = 0; i < count; ++i) {
        const ziv_spmi_slave_cfg& s = ctl->slaves[i];
        write_reg(ctl, kSlaveSetting + 4ull * s.slave_addr, s.setting ? s.setting : kDefaultSetting);
    }
}

}  // namespace

ziv_status_t _ziv_spmi_controller_v2_start(ZIV_dev_spmi_controller* ctl) {
    ziv_status_t st = ziv_dev_map_window(&ctl->base);
    if (ZIV_ST_IS_ERROR(st)) return st;
    const Table tables[] = {
        {"sw", 0x10A0, ctl->sw_arbs, ctl->sw_count},
        {"hw", 0x20A0, ctl->hw_arbs, ctl->hw_count},
        {"bl", 0x30A0, ctl->bl_arbs, ctl->bl_count},
    };
    for (const Table& t : tables) write_table(ctl, t);
    write_slaves(ctl);
    for (uint32_t i = 0; ctl->hw_arbs != nullptr && i < ctl->hw_count; ++i)
        write_reg(ctl, kHwQueueEnable + i * kTableStride, kEnable);
    write_reg(ctl, kControllerEnable, kEnable);
    return ZIV_ST_OK;
}
