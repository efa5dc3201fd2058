// GPIO controller driver ("dev_gpio"): pin configuration, pin data and pin
// interrupts through seven shared interrupt groups.
//
// Contract: configure, write and interrupt mode change a pin's register
// with interrupts masked; configure attaches a group's handler to the
// parent interrupt controller the first time the group serves a bank, so it
// is for threads and the start-up context. Read and write may be called
// from anywhere. An interrupt pin calls its callback and signals its
// semaphore from interrupt context (the group handler, or the debounce
// timer's expiry). Configure answers 0x80000005 with all ten interrupt
// records in use, 0x8000000B for mode 10, 0x80000001 for a pin outside the
// window or an unknown mode or pull code; interrupt modes without a
// semaphore or callback stop the core.
#include <string.h>

#include "dev/dev_window.h"
#include "dev/intc.h"
#include "time/timebase.h"
#include "ziv/gpio.h"
#include "ziv/interrupts.h"

namespace {

// ---- register map ----

constexpr uint64_t kWindowBytes = 0x1000;
constexpr uint64_t kGroupStatus = 0x800;  // + 64 × group + 4 × bank
constexpr uint64_t kGroupStride = 64;
constexpr uint32_t kPinsPerBank = 32;
constexpr uint32_t kPins = kGroupStatus / 4;  // pin registers lie below the group status
constexpr uint32_t kBanks = kPins / kPinsPerBank;

// Pin register fields.
constexpr uint32_t kData = 1u << 0;
constexpr uint32_t kModeShift = 1, kModeMask = 0x7u << kModeShift;
constexpr uint32_t kFunctionShift = 5, kFunctionMask = 0x3u << kFunctionShift;
constexpr uint32_t kPullMask = 0x3u << 7;
constexpr uint32_t kInputEnable = 1u << 9;
constexpr uint32_t kDriveLowShift = 10, kDriveLowMask = 0x3u << kDriveLowShift;
constexpr uint32_t kStyleA = 1u << 13;
constexpr uint32_t kInputStyle = 1u << 14;
constexpr uint32_t kStyleB = 1u << 15;
constexpr uint32_t kGroupShift = 16, kGroupMask = 0x7u << kGroupShift;
constexpr uint32_t kDriveHighShift = 22, kDriveHighMask = 0x3u << kDriveHighShift;

constexpr uint32_t kModeFieldInput = 0, kModeFieldOutput = 1, kModeFieldOff = 7;

// Configuration word codes.
constexpr uint32_t kPullCodes[] = {0, 0x180, 0x80, 0x100};
constexpr uint32_t kPullKeep = 4;
constexpr uint32_t kStyleKeep = 0, kStyleOnA = 1, kStyleOnB = 2;
constexpr uint32_t kLastModeCode = ZIV_GPIO_MODE_OUTPUT_INPUT;

constexpr uint32_t GPIO_INTERRUPT_GROUP_MAX = ZIV_GPIO_GROUPS;

static_assert(sizeof(ziv_gpio_interrupt) == 96, "interrupt record is 96 bytes");

_ziv_gpio* as_gpio(_ziv_device* device) { return reinterpret_cast<_ziv_gpio*>(device); }
uint32_t bank_of(uint32_t pin) { return pin / kPinsPerBank; }
uint32_t pin_bit(uint32_t pin) { return 1u << (pin % kPinsPerBank); }
uint32_t field(uint32_t value, uint32_t mask, uint32_t shift) { return (value & mask) >> shift; }
uint32_t with_field(uint32_t value, uint32_t mask, uint32_t shift, uint32_t bits) {
    return (value & ~mask) | ((bits << shift) & mask);
}

// ---- registers ----

uint64_t pin_address(_ziv_gpio* g, uint32_t pin) {
    ZIV_RDI_CHECK_MAPPED(&g->base.rdi);
    return g->base.rdi.base + 4ull * pin;
}
uint32_t read_pin(_ziv_gpio* g, uint32_t pin) { return ZIV_reg_read32(pin_address(g, pin)); }
void write_pin(_ziv_gpio* g, uint32_t pin, uint32_t value) { ZIV_reg_write32(pin_address(g, pin), value); }
uint8_t pin_level(_ziv_gpio* g, uint32_t pin) { return (read_pin(g, pin) & kData) ? 1 : 0; }

uint64_t status_address(_ziv_gpio* g, uint32_t group, uint32_t bank) {
    ZIV_RDI_CHECK_MAPPED(&g->base.rdi);
    return g->base.rdi.base + kGroupStatus + kGroupStride * group + 4ull * bank;
}

void set_mode_field(_ziv_gpio* g, uint32_t pin, uint32_t mode) {
    write_pin(g, pin, with_field(read_pin(g, pin), kModeMask, kModeShift, mode));
}

// ---- modes ----

struct pin_setting {
    uint32_t mode_field;
    uint32_t function;
    bool input_enable;
    bool interrupt;
};

bool is_interrupt_code(uint32_t code) { return code >= ZIV_GPIO_MODE_RISING && code <= ZIV_GPIO_MODE_ANY_EDGE; }
bool is_level_mode(uint32_t mode) { return mode == ZIV_GPIO_MODE_HIGH || mode == ZIV_GPIO_MODE_LOW; }

pin_setting setting_of(uint32_t code) {
    if (is_interrupt_code(code)) return pin_setting{code, 0, true, true};
    switch (code) {
        case ZIV_GPIO_MODE_INPUT: return pin_setting{kModeFieldInput, 0, true, false};
        case ZIV_GPIO_MODE_OUTPUT: return pin_setting{kModeFieldOutput, 0, false, false};
        case ZIV_GPIO_MODE_FUNCTION1: return pin_setting{kModeFieldOff, 1, true, false};
        case ZIV_GPIO_MODE_FUNCTION2: return pin_setting{kModeFieldOff, 2, false, false};
        case ZIV_GPIO_MODE_FUNCTION3: return pin_setting{kModeFieldOff, 3, false, false};
        case ZIV_GPIO_MODE_OUTPUT_INPUT: return pin_setting{kModeFieldOutput, 0, true, false};
        default: return pin_setting{kModeFieldOff, 0, false, false};  // 11, off
    }
}

ziv_status_t check_word(uint32_t pin, uint32_t config) {
    uint32_t code = config & ZIV_GPIO_CFG_MODE_MASK;
    if (pin >= kPins || code > kLastModeCode) return ZIV_ST_INVALID_PARAMETER;
    if (code == ZIV_GPIO_MODE_UNSUPPORTED) return ZIV_ST_NOT_SUPPORTED;
    if (((config >> ZIV_GPIO_CFG_PULL_SHIFT) & 0x7) > kPullKeep) return ZIV_ST_INVALID_PARAMETER;
    return ZIV_ST_OK;
}

uint32_t apply_pull(uint32_t value, uint32_t config) {
    uint32_t code = (config >> ZIV_GPIO_CFG_PULL_SHIFT) & 0x7;
    if (code == kPullKeep) return value;
    return (value & ~kPullMask) | kPullCodes[code];
}

uint32_t apply_style(uint32_t value, uint32_t config) {
    uint32_t code = (config >> ZIV_GPIO_CFG_STYLE_SHIFT) & 0x3;
    if (code == kStyleKeep) return value;
    value &= ~(kStyleA | kStyleB);
    if (code == kStyleOnA) return value | kStyleA;
    if (code == kStyleOnB) return value | kStyleB;
    return value;
}

uint32_t apply_drive(uint32_t value, uint32_t config) {
    uint32_t drive = (config >> ZIV_GPIO_CFG_DRIVE_SHIFT) & 0xF;
    if (drive == 0) return value;
    value = with_field(value, kDriveLowMask, kDriveLowShift, drive & 0x3);
    return with_field(value, kDriveHighMask, kDriveHighShift, drive >> 2);
}

uint32_t apply_input_style(uint32_t value, uint32_t config) {
    uint32_t select = (config >> ZIV_GPIO_CFG_INPUT_STYLE_SHIFT) & 0x3;
    if (select == 0) return value;
    return (select & 0x2) ? (value | kInputStyle) : (value & ~kInputStyle);
}

uint32_t compose(uint32_t current, uint32_t config, const pin_setting& s, uint32_t group) {
    uint32_t value = with_field(current, kModeMask, kModeShift, s.mode_field);
    value = with_field(value, kFunctionMask, kFunctionShift, s.function);
    value = s.input_enable ? (value | kInputEnable) : (value & ~kInputEnable);
    value = (config & ZIV_GPIO_CFG_DATA) ? (value | kData) : (value & ~kData);
    value = apply_drive(apply_style(apply_pull(value, config), config), config);
    value = apply_input_style(value, config);
    if (s.interrupt) value = with_field(value, kGroupMask, kGroupShift, group);
    return value;
}

// Input enable goes on before the rest and off after it, so the pad never
// drives or samples with half a configuration.
void write_config(_ziv_gpio* g, uint32_t pin, uint32_t current, uint32_t next) {
    bool was_on = (current & kInputEnable) != 0, turns_on = (next & kInputEnable) != 0;
    if (!was_on && turns_on) write_pin(g, pin, current | kInputEnable);
    if (was_on && !turns_on) write_pin(g, pin, next | kInputEnable);
    write_pin(g, pin, next);
}

// ---- interrupt records ----

ziv_gpio_interrupt* record_of(_ziv_gpio* g, uint32_t pin) {
    for (ziv_gpio_interrupt& r : g->interrupts)
        if (r.in_use && r.pin == pin) return &r;
    return nullptr;
}

ziv_gpio_interrupt* take_record(_ziv_gpio* g, uint32_t pin) {
    ziv_gpio_interrupt* r = record_of(g, pin);
    if (r != nullptr) {
        ZIV_timer_cancel(&r->debounce_timer);
        return r;
    }
    for (ziv_gpio_interrupt& free_one : g->interrupts)
        if (!free_one.in_use) return &free_one;
    return nullptr;
}

void free_record(_ziv_gpio* g, uint32_t pin) {
    ziv_gpio_interrupt* r = record_of(g, pin);
    if (r == nullptr) return;
    ZIV_timer_cancel(&r->debounce_timer);
    r->in_use = 0;
    r->debounce_pending = 0;
}

void fill_record(ziv_gpio_interrupt* r, uint32_t pin, uint32_t mode, const ziv_gpio_intr_args* intr_args) {
    r->in_use = 1;
    r->pin = static_cast<uint16_t>(pin);
    r->mode = static_cast<uint8_t>(mode);
    r->level_compare = mode == ZIV_GPIO_MODE_ANY_EDGE;
    r->sema = intr_args->sema;
    r->callback = intr_args->callback;
    r->argument = intr_args->argument;
    r->debounce_ticks = intr_args->debounce_ticks;
    r->debounce_pending = 0;
}

// ---- groups ----

uint32_t choose_group(_ziv_gpio* g, uint32_t bank) {
    uint32_t least_group = GPIO_INTERRUPT_GROUP_MAX;
    uint32_t least_banks = UINT32_MAX;
    for (uint32_t i = g->reserved_groups; i < ZIV_GPIO_GROUPS; ++i) {
        uint32_t mask = g->groups[i].bank_mask;
        if (mask & (1u << bank)) return i;
        uint32_t banks = static_cast<uint32_t>(__builtin_popcount(mask));
        if (banks < least_banks) {
            least_banks = banks;
            least_group = i;
        }
    }
    ZIV_ASSERT(least_group != GPIO_INTERRUPT_GROUP_MAX);
    return least_group;
}

void clear_pending(_ziv_gpio* g, uint32_t pin, uint32_t group) {
    ZIV_reg_write32(status_address(g, group, bank_of(pin)), pin_bit(pin));
}

// ---- notification ----

void notify(const ziv_gpio_interrupt* r) {
    if (r->sema) ZIV_semaphore_signal(r->sema);
    if (r->callback) r->callback(r->argument);
}

// Timer calls take microseconds; round up so that no debounce is cut short.
uint64_t ticks_to_us_up(uint64_t ticks) {
    uint64_t us = ziv_timebase_ticks_to_us(ticks);
    if (ziv_timebase_us_to_ticks(us) < ticks) ++us;
    return us ? us : 1;
}

void debounce_expired(void* argument) {
    auto* r = static_cast<ziv_gpio_interrupt*>(argument);
    if (pin_level(r->controller, r->pin) != r->edge_level) notify(r);
    r->debounce_pending = 0;
}

void handle_pin(_ziv_gpio* g, ziv_gpio_interrupt* r) {
    uint8_t level = pin_level(g, r->pin);
    if (r->level_compare && level == r->last_level) return;
    if (is_level_mode(r->mode)) set_mode_field(g, r->pin, kModeFieldOff);
    if (r->debounce_ticks == 0) {
        notify(r);
    } else if (!r->debounce_pending) {
        r->debounce_pending = 1;
        r->edge_level = level;
        notify(r);
        ZIV_timer_call_after(&r->debounce_timer, ticks_to_us_up(r->debounce_ticks));
    }
    r->last_level = level;
}

void group_handler(void* context) {
    auto* group = static_cast<ziv_gpio_group*>(context);
    _ziv_gpio* g = group->controller;
    uint32_t pending[kBanks] = {};
    for (uint32_t bank = 0; bank < kBanks; ++bank)
        if (group->bank_mask & (1u << bank)) pending[bank] = ZIV_reg_read32(status_address(g, group->index, bank));
    for (ziv_gpio_interrupt& r : g->interrupts) {
        if (!r.in_use || !(group->bank_mask & (1u << bank_of(r.pin)))) continue;
        if (pending[bank_of(r.pin)] & pin_bit(r.pin)) handle_pin(g, &r);
    }
    for (uint32_t bank = 0; bank < kBanks; ++bank)
        if (pending[bank]) ZIV_reg_write32(status_address(g, group->index, bank), pending[bank]);
}

_ziv_device* parent_of(_ziv_gpio* g) { return g->parent ? g->parent : ZIV_dev_wrapper_icu; }

void attach_group(_ziv_gpio* g, uint32_t group) {
    _ziv_device* p = parent_of(g);
    uint32_t line = g->group_lines[group];
    ZIV_DEVICE_METHOD(p, ZIV_INTC_ATTACH, ziv_intc_attach_t)(p, line, group_handler, &g->groups[group]);
    ZIV_DEVICE_METHOD(p, ZIV_INTC_ENABLE, ziv_intc_enable_t)(p, line, 1);
}

// ---- methods ----

ziv_status_t gpio_configure(_ziv_device* device, uint32_t pin, uint32_t config, const ziv_gpio_intr_args* given) {
    _ziv_gpio* g = as_gpio(device);
    ziv_status_t status = check_word(pin, config);
    if (status != ZIV_ST_OK) return status;
    uint32_t code = config & ZIV_GPIO_CFG_MODE_MASK;
    pin_setting s = setting_of(code);
    const ziv_gpio_intr_args none = {nullptr, nullptr, nullptr, 0};
    const ziv_gpio_intr_args* intr_args = given ? given : &none;
    if (s.interrupt) ZIV_ASSERT(intr_args->sema || intr_args->callback);

    uint32_t state = ZIV_disable_interrupts();
    uint32_t group = 0;
    bool first_bank_of_group = false;
    ziv_gpio_interrupt* r = nullptr;
    if (s.interrupt) {
        r = take_record(g, pin);
        if (r == nullptr) {
            ZIV_restore_interrupts(state);
            return ZIV_ST_NO_MEMORY;
        }
        fill_record(r, pin, code, intr_args);
        group = choose_group(g, bank_of(pin));
        first_bank_of_group = g->groups[group].bank_mask == 0;
        g->groups[group].bank_mask |= 1u << bank_of(pin);
    }
    uint32_t current = read_pin(g, pin);
    write_config(g, pin, current, compose(current, config, s, group));
    if (s.interrupt) {
        r->last_level = pin_level(g, pin);
    } else {
        clear_pending(g, pin, field(current, kGroupMask, kGroupShift));
        free_record(g, pin);
    }
    ZIV_restore_interrupts(state);
    // The controller's records are made under a sleeping lock: attach with
    // interrupts enabled. An edge before the attach leaves the line masked
    // at the controller until the enable, so it is not lost.
    if (first_bank_of_group) attach_group(g, group);
    return ZIV_ST_OK;
}

ziv_status_t gpio_write(_ziv_device* device, uint32_t pin, uint32_t value) {
    _ziv_gpio* g = as_gpio(device);
    if (pin >= kPins) return ZIV_ST_INVALID_PARAMETER;
    uint32_t state = ZIV_disable_interrupts();
    uint32_t current = read_pin(g, pin);
    write_pin(g, pin, (value & 1) ? (current | kData) : (current & ~kData));
    ZIV_restore_interrupts(state);
    return ZIV_ST_OK;
}

ziv_status_t gpio_read(_ziv_device* device, uint32_t pin, uint8_t* out) {
    if (pin >= kPins || out == nullptr) return ZIV_ST_INVALID_PARAMETER;
    *out = pin_level(as_gpio(device), pin);
    return ZIV_ST_OK;
}

ziv_status_t gpio_interrupt_mode(_ziv_device* device, uint32_t pin, uint32_t on) {
    _ziv_gpio* g = as_gpio(device);
    if (pin >= kPins) return ZIV_ST_INVALID_PARAMETER;
    uint32_t state = ZIV_disable_interrupts();
    ziv_gpio_interrupt* r = record_of(g, pin);
    if (r != nullptr) set_mode_field(g, pin, on ? r->mode : kModeFieldOff);
    ZIV_restore_interrupts(state);
    return r != nullptr ? ZIV_ST_OK : ZIV_ST_INVALID_PARAMETER;
}

// ---- control ----

ziv_status_t start(_ziv_gpio* g) {
    if (g->reserved_groups >= ZIV_GPIO_GROUPS) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t status = ziv_dev_map_window(&g->base);
    if (status != ZIV_ST_OK) return status;
    for (uint32_t i = 0; i < ZIV_GPIO_GROUPS; ++i) {
        g->groups[i].index = i;
        g->groups[i].controller = g;
    }
    for (ziv_gpio_interrupt& r : g->interrupts) {
        if (r.controller != nullptr) continue;  // a restart keeps armed timers intact
        r.controller = g;
        r.debounce_timer = _ziv_timer_call{nullptr, nullptr, 0, 0, debounce_expired, &r};
    }
    return ZIV_ST_OK;
}

ziv_status_t gpio_control(_ziv_device* device, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_DEV_START:
        case ZIV_DEV_RESTART: return start(as_gpio(device));
        case ZIV_DEV_STOP:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(device, ZIV_GPIO_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

}  // namespace

extern "C" {

__attribute__((section("_ziv_mtab"), used)) extern const ziv_method_t ZIV_dev_gpio_dispatch[ZIV_GPIO_SLOTS] = {
    ZIV_METHOD(&gpio_control),         // 0
    ZIV_METHOD(&_ziv_dev_bad_method),  // 1
    ZIV_METHOD(&_ziv_dev_bad_method),  // 2
    ZIV_METHOD(&gpio_configure),       // 3
    ZIV_METHOD(&gpio_write),           // 4
    ZIV_METHOD(&gpio_read),            // 5
    ZIV_METHOD(&gpio_interrupt_mode),  // 6
};

// Group lines are external lines of the wrapper's controller (the image's
// configuration, like the windows).
_ziv_gpio ZIV_dev_gpio_0 = {{ZIV_dev_gpio_dispatch, {0x24A820000ull, kWindowBytes, 0}},
                            nullptr,
                            0,
                            {ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 64), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 65),
                             ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 66), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 67),
                             ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 68), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 69),
                             ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 70)},
                            {},
                            {}};
_ziv_gpio ZIV_dev_gpio_1 = {{ZIV_dev_gpio_dispatch, {0x23D1F0000ull, kWindowBytes, 0}},
                            nullptr,
                            0,
                            {ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 72), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 73),
                             ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 74), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 75),
                             ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 76), ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 77),
                             ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 78)},
                            {},
                            {}};

}  // extern "C"
