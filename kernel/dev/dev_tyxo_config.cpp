// Wrapper configuration (ZIV_dev_tyxo_config, "dev_tyxo_config"): the
// wrapper's sleep and clock-gating controls. The device keeps the
// configuration to apply (sleep configurations A and B, deep-sleep enable,
// sleep-mode flag); start and resume apply it, hibernate reads the control
// register back into it, and the setters change register and copy alike,
// so a resume re-applies what was last set.
//
// Contract: control runs on the start-up or power thread (the setters may
// run on any thread); it never waits. Start answers the mapping status;
// operations the kind does not decode answer 0x80000003. A register access
// before start stops the core with "(handle)->rdi_mapped".
#include "dev/dev_window.h"
#include "ziv/platform_device.h"

namespace {

constexpr uint32_t kConfigSlots = 4;

// Register offsets in the wrapper window.
constexpr uint64_t kControl = 0x40;
constexpr uint64_t kSecondControl = 0x80;
constexpr uint64_t kSleepMode = 0x400;
constexpr uint64_t kClockGating = 0x80C;

// Control register fields.
constexpr uint32_t kDeepSleepBit = 1u << 0;
constexpr unsigned kConfigAShift = 8;
constexpr uint32_t kConfigAMask = 0xFFu << kConfigAShift;
constexpr unsigned kConfigBShift = 16;
constexpr uint32_t kConfigBMask = 0xFu << kConfigBShift;

constexpr uint32_t kSleepModeBit = 1u << 10;
constexpr uint32_t kClockGatingBits = (1u << 0) | (1u << 29) | (1u << 30);

// Op 20's selector (the out argument taken as a number).
constexpr uintptr_t kSelectSecondControl = 0x1;

_ziv_tyxo_config_device s_config;

_ziv_tyxo_config_device* as_config(_ziv_device* device) { return reinterpret_cast<_ziv_tyxo_config_device*>(device); }

uint32_t read_reg(_ziv_tyxo_config_device* config, uint64_t offset) {
    ZIV_RDI_CHECK_MAPPED(&config->base.rdi);
    return ZIV_reg_read32(config->base.rdi.base + offset);
}

void write_reg(_ziv_tyxo_config_device* config, uint64_t offset, uint32_t value) {
    ZIV_RDI_CHECK_MAPPED(&config->base.rdi);
    ZIV_reg_write32(config->base.rdi.base + offset, value);
}

void update_reg(_ziv_tyxo_config_device* config, uint64_t offset, uint32_t mask, uint32_t value) {
    write_reg(config, offset, (read_reg(config, offset) & ~mask) | (value & mask));
}

uint32_t field(uint32_t value, unsigned shift) { return value << shift; }

void apply(_ziv_tyxo_config_device* config) {
    uint32_t control = field(config->sleep_config_a & 0xFF, kConfigAShift) |
                       (config->deep_sleep_enable ? kDeepSleepBit : 0) |
                       field(config->sleep_config_b & 0xF, kConfigBShift);
    update_reg(config, kControl, kConfigAMask | kDeepSleepBit | kConfigBMask, control);
    update_reg(config, kSleepMode, kSleepModeBit, config->sleep_mode ? kSleepModeBit : 0);
    update_reg(config, kClockGating, kClockGatingBits, kClockGatingBits);
}

void read_back(_ziv_tyxo_config_device* config) {
    uint32_t control = read_reg(config, kControl);
    config->sleep_config_a = (control & kConfigAMask) >> kConfigAShift;
    config->deep_sleep_enable = (control & kDeepSleepBit) != 0;
    config->sleep_config_b = (control & kConfigBMask) >> kConfigBShift;
}

ziv_status_t start(_ziv_tyxo_config_device* config) {
    ziv_status_t status = ZIV_dev_map_registers(&config->base);
    if (status != ZIV_ST_OK) return status;
    apply(config);
    return ZIV_ST_OK;
}

void set_deep_sleep(_ziv_tyxo_config_device* config, bool enable, uintptr_t which) {
    uint32_t bit = enable ? kDeepSleepBit : 0;
    if (which == 0) {
        config->deep_sleep_enable = enable;
        update_reg(config, kControl, kDeepSleepBit, bit);
    } else if (which & kSelectSecondControl) {
        update_reg(config, kSecondControl, kDeepSleepBit, bit);
    }
}

void set_config_a(_ziv_tyxo_config_device* config, uint64_t argument) {
    config->sleep_config_a = static_cast<uint32_t>(argument & 0xFF);
    update_reg(config, kControl, kConfigAMask, field(config->sleep_config_a, kConfigAShift));
}

void set_config_b(_ziv_tyxo_config_device* config, uint64_t argument) {
    config->sleep_config_b = static_cast<uint32_t>(argument & 0xF);
    update_reg(config, kControl, kConfigBMask, field(config->sleep_config_b, kConfigBShift));
}

ziv_status_t config_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    _ziv_tyxo_config_device* config = as_config(device);
    switch (op) {
        case ZIV_DEV_START: return start(config);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_TYXO_CONFIG_OP_22: return ZIV_ST_OK;
        case ZIV_DEV_HIBERNATE: read_back(config); return ZIV_ST_OK;
        case ZIV_DEV_RESUME: apply(config); return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, kConfigSlots, argument, out);
        case ZIV_TYXO_CONFIG_OP_DEEP_SLEEP:
            set_deep_sleep(config, argument != 0, reinterpret_cast<uintptr_t>(out));
            return ZIV_ST_OK;
        case ZIV_TYXO_CONFIG_OP_CONFIG_A: set_config_a(config, argument); return ZIV_ST_OK;
        case ZIV_TYXO_CONFIG_OP_CONFIG_B: set_config_b(config, argument); return ZIV_ST_OK;
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_tyxo_config_dispatch[kConfigSlots] = {
    reinterpret_cast<ziv_method_t>(&config_control),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
    reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method),
};

_ziv_device* const ZIV_dev_tyxo_config = &s_config.base;

void _ziv_tyxo_config_install(void) { s_config.base.methods = ZIV_dev_tyxo_config_dispatch; }

}  // extern "C"
